#pragma once
// The modal wizard's dialog procedure, its initialisation and the run-long state it keeps.
#include <windows.h>

// How the wizard ended, for the process exit code (the dialog's own result is always 0).
enum WizardOutcome : int {
  kWizardCancelled = 0,  // ended before an installation was started (also: never initialised)
  kWizardInstalled = 1,  // closed on the completion page
  kWizardFailed = 2,     // closed on the failure page
};
extern WizardOutcome g_WizardOutcome;

extern int WizardPage;        // a page of wizard_page_numbers.h; kWelcomePage from program start
extern HWND g_WizardWindow;   // set at the end of the dialog's initialisation; the worker's target
// /passive: the wizard opens at the progress page and installs at once, then shows the outcome
// for a moment and ends by itself. Set before RunWizard.
extern bool g_PassiveWizard;

INT_PTR CALLBACK WizardDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnInitWizard(HWND window);
int IsOsVersion51OrLater();
