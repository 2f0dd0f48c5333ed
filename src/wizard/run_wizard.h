#pragma once
// Running the wizard modally from its prepared template.
#include <windows.h>

#include "payload/staging.h"
#include "wizard/wizard_state.h"

// How a run of the wizard ended.
struct WizardEnd {
  INT_PTR result;         // the dialog's result, or -1 when the dialog could not be created
  DWORD error;            // the thread's last error once the dialog was gone (the cause, after -1)
  WizardOutcome outcome;  // how the user left it; kWizardCancelled when it was never shown
  int atRestart;          // files the installation left to the next restart to replace
};

// Runs the wizard modally over the staged files in staging (its licence page, the worker it
// starts); passive: it installs at once and ends by itself. installMutex: where the caller keeps
// the one-run-at-a-time mutex, released for the wait and taken by the wizard when its user starts
// the installation; null when the caller holds it throughout. closedPrograms: the product's
// programs found running, with what became of them: those a passive run dealt with before it, or
// where those its user chose to close are kept (or null).
WizardEnd RunWizard(HINSTANCE instance, const StagingFolder& staging, bool passive, HANDLE* installMutex,
                    RunningPrograms* closedPrograms = nullptr);
