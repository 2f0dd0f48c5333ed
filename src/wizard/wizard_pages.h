#pragma once
// The six pages of the wizard and the commands that move between them.
#include <windows.h>

// Sets the controls for page 1 to 6; any other number changes nothing.
void ShowWizardPage(HWND window, int page);
void OnWizardCommand(int controlId, HWND window, int notifyCode);
