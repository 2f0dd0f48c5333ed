#pragma once
// What the wizard keeps for the whole run: its page, its window, how it ended.
#include <windows.h>

#include "install/worker.h"

// How the wizard ended, for the process exit code (the dialog's own result is always 0).
enum WizardOutcome : int {
  kWizardCancelled = 0,  // ended before an installation was started (also: never initialised)
  kWizardInstalled = 1,  // closed on the completion page
  kWizardFailed = 2,     // closed on the failure page
};
extern WizardOutcome g_WizardOutcome;

extern int WizardPage;        // a page of wizard_page_numbers.h; kWelcomePage from program start
extern HWND g_WizardWindow;   // set at the end of the dialog's initialisation
extern InstallJob g_WizardJob;  // the installation the wizard starts; its outcome names the failure
// /passive: the wizard opens at the progress page and installs at once, then shows the outcome
// for a moment and ends by itself. Set before RunWizard.
extern bool g_PassiveWizard;
