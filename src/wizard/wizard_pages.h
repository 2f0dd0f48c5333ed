#pragma once
// The six pages of the wizard and the commands that move between them.
#include <windows.h>

// Sets the controls for page (one of the numbers in wizard_page_numbers.h); any other number
// changes nothing.
void ShowWizardPage(HWND window, int page);
void OnWizardCommand(int controlId, HWND window, int notifyCode);
