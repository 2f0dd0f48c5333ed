#pragma once
// The modal wizard.
#include <windows.h>

// How the wizard ended, for the process exit code (the dialog's own result is always 0).
enum WizardOutcome : int {
  kWizardCancelled = 0,  // ended before an installation was started (also: never initialised)
  kWizardInstalled = 1,  // closed on the completion page
  kWizardFailed = 2,     // closed on the failure page
};
extern WizardOutcome g_WizardOutcome;

extern int WizardPage;        // 1 to 6; 1 from program start
extern HWND g_WizardWindow;   // set at the end of the dialog's initialisation; the worker's target

// Runs the wizard modally; the dialog's result, or -1 when the dialog could not be created.
INT_PTR RunWizard(HINSTANCE instance);
