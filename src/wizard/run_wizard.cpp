// Running the wizard modally from its prepared template.
#include "wizard/run_wizard.h"

#include "wizard/dialog_template.h"
#include "wizard/wizard.h"

INT_PTR RunWizard(HINSTANCE instance, const StagingFolder& staging) {
  WizardSession session = {{&staging, nullptr}};
  HGLOBAL block = PrepareDialogTemplate(instance);
  if (!block) return -1;
  // The block is fixed memory, so its handle is its address. No owner: centred on the desktop.
  INT_PTR result = DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(block), nullptr,
                                           WizardDialogProc, reinterpret_cast<LPARAM>(&session));
  GlobalFree(block);
  return result;
}
