#pragma once
// The one place where a failed step of the installation, or of its undo, becomes known: the
// path it was working on and the platform's error code. A log line belongs here.
#include <windows.h>

#include "base/path_capacity.h"

struct StepFailure {
  wchar_t path[kPathCapacity];  // of the call that failed; cut short when longer: it only names it
  DWORD error;                  // the code that call returned; 0 when reason says what went wrong
  const wchar_t* reason;        // a failure of ours without a Windows code, in words; else null
};

extern StepFailure g_LastStepFailure;  // the step that ended the installation
extern StepFailure g_LastUndoFailure;  // the last undo step that failed even when retried
extern int g_UndoFailures;             // how many did

// Names the step that failures from here on belong to, for the log.
void BeginStep(const wchar_t* step);

// Notes the failure (and logs it) and returns false, so that a step can end with
// `return FailStep(...)`.
bool FailStep(const wchar_t* path, DWORD error);
// The same for a failure of ours that has no Windows code; reason is a constant text.
bool FailStepReason(const wchar_t* path, const wchar_t* reason);
void NoteUndoFailure(const wchar_t* path, DWORD error);
void NoteUndoFailureReason(const wchar_t* path, const wchar_t* reason);
void ResetStepFailures();

// "HKEY_LOCAL_MACHINE\<subkey>", and "\<value>" after it when a value is named: how a registry
// call's path is named in a failure. Cut short when longer, as a failure's path is.
void DescribeRegistryPath(HKEY root, const wchar_t* subkey, const wchar_t* value, wchar_t* path, size_t capacity);
