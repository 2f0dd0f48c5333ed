#pragma once
// The modal wizard's dialog procedure and its initialisation.
#include <windows.h>

#include "wizard/wizard_state.h"

// The init parameter (lParam of WM_INITDIALOG) is the run's WizardSession, which must outlive
// the dialog.
INT_PTR CALLBACK WizardDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnInitWizard(HWND window, WizardSession* session);
int IsOsVersion51OrLater();
