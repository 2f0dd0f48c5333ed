#pragma once
// The one place where a failed step of the installation, or of its undo, becomes known: the
// path it was working on and the platform's error code. A log line belongs here.
#include <windows.h>

#include "common/path_capacity.h"

struct StepFailure {
  wchar_t path[kPathCapacity];  // cut short when longer: it only names the step
  DWORD error;
};

extern StepFailure g_LastStepFailure;  // the step that ended the installation
extern StepFailure g_LastUndoFailure;  // the last undo step that failed even when retried
extern int g_UndoFailures;             // how many did

// Names the step that failures from here on belong to, for the log.
void BeginStep(const wchar_t* step);

// Notes the failure (and logs it) and returns false, so that a step can end with
// `return FailStep(...)`.
bool FailStep(const wchar_t* path, DWORD error);
void NoteUndoFailure(const wchar_t* path, DWORD error);
void ResetStepFailures();
