// Running the wizard modally from its prepared template.
#include "wizard/run_wizard.h"

#include "wizard/dialog_template.h"
#include "wizard/wizard.h"

WizardEnd RunWizard(HINSTANCE instance, const StagingFolder& staging, bool passive, HANDLE* installMutex,
                    RunningPrograms* closedPrograms) {
  WizardSession session = {{&staging, nullptr, InstallOutcome()}, passive, kWizardCancelled, installMutex,
                           closedPrograms};
  WizardEnd end = {-1, ERROR_SUCCESS, kWizardCancelled, 0};
  HGLOBAL block = PrepareDialogTemplate(instance);
  if (!block) {
    end.error = GetLastError();
    return end;
  }
  // The block is fixed memory, so its handle is its address. No owner: centred on the desktop.
  end.result = DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(block), nullptr, WizardDialogProc,
                                       reinterpret_cast<LPARAM>(&session));
  GlobalFree(block);
  end.error = GetLastError();
  end.outcome = session.outcome;
  end.atRestart = session.job.outcome.atRestart;
  return end;
}
