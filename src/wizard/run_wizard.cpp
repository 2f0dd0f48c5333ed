// Running the wizard modally from its prepared template.
#include "wizard/dialog_template.h"
#include "wizard/wizard.h"
#include "wizard/wizard_pages.h"

INT_PTR RunWizard(HINSTANCE instance) {
  HGLOBAL block = PrepareDialogTemplate(instance);
  if (!block) return -1;
  // The block is fixed memory, so its handle is its address. No owner: centred on the desktop.
  INT_PTR result = DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(block), nullptr,
                                           WizardDialogProc, 0);
  GlobalFree(block);
  return result;
}
