// Placeholder until the wizard's pages exist: no dialog is created yet.
#include "wizard/wizard.h"

WizardOutcome g_WizardOutcome = kWizardCancelled;
int WizardPage = 1;
HWND g_WizardWindow = nullptr;

INT_PTR RunWizard(HINSTANCE) { return -1; }
