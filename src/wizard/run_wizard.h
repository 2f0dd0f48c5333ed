#pragma once
// Running the wizard modally from its prepared template.
#include <windows.h>

#include "payload/staging.h"

// Runs the wizard modally over the staged files in staging (its licence page, the worker it
// starts); the dialog's result, or -1 when the dialog could not be created.
INT_PTR RunWizard(HINSTANCE instance, const StagingFolder& staging);
