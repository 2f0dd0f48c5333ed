#pragma once
// The modal wizard's dialog procedure and its initialisation.
#include <windows.h>

#include "wizard/wizard_state.h"

INT_PTR CALLBACK WizardDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OnInitWizard(HWND window);
int IsOsVersion51OrLater();
