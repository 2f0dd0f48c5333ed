#pragma once
// What the wizard keeps: its page and its window for the whole run, and the state of one run of
// its dialog.
#include <windows.h>

#include "identity/running_programs.h"
#include "install/worker.h"
#include "payload/staging.h"

// How the wizard ended, for the process exit code (the dialog's own result is always 0).
enum WizardOutcome : int {
  kWizardCancelled = 0,  // ended before an installation was started (also: never initialised)
  kWizardInstalled = 1,  // closed on the completion page
  kWizardFailed = 2,     // closed on the failure page
};

extern int WizardPage;        // a page of wizard_page_numbers.h; kWelcomePage from program start

// One run of the wizard's dialog, owned by whoever creates the dialog and handed to it as the
// init parameter; the procedure keeps it in the dialog's DWLP_USER.
struct WizardSession {
  // The worker's job: the staging folder, which the licence page also reads, and the dialog,
  // set at its initialisation, as the window that gets the report.
  InstallJob job;
  // /passive: the wizard opens at the progress page and installs at once, then shows the outcome
  // for a moment and ends by itself.
  bool passive;
  WizardOutcome outcome;  // written when the dialog ends
  // The run's one-run-at-a-time mutex, its owner's: null in it while the wizard waits for its
  // user, taken when the installation starts (wizard/install_turn.h). Null: the owner holds it
  // throughout.
  HANDLE* installMutex = nullptr;
  // The product's programs found running, with what became of them (a passive run's found before
  // it): those closed, with how each was started, for their start again once the run has
  // succeeded; those left running, whose images the installation leaves to the restart. Null:
  // none is kept.
  RunningPrograms* closedPrograms = nullptr;
};

// The session of the wizard's dialog, from its DWLP_USER; null before its initialisation.
inline WizardSession* WizardSessionOf(HWND dialog) {
  return reinterpret_cast<WizardSession*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
