#pragma once
// Running the wizard modally from its prepared template.
#include <windows.h>

// Runs the wizard modally; the dialog's result, or -1 when the dialog could not be created.
INT_PTR RunWizard(HINSTANCE instance);
