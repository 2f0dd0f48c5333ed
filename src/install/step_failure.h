#pragma once
// The one place where a failed step of the installation, or of its undo, becomes known: the
// failure value (base/failure.h), logged where it happens.
#include <windows.h>

#include "base/failure.h"

extern Failure g_LastStepFailure;  // the step that ended the installation
extern Failure g_LastUndoFailure;  // the last undo step that failed even when retried
extern int g_UndoFailures;         // how many did

// Names the step that failures from here on belong to, for the log.
void BeginStep(const wchar_t* step);

// Notes the failure of the current step (and logs it) and returns false, so that a step can end
// with `return FailStep(...)`: the path of the call that failed and its code, or ERROR_SUCCESS and
// the reason in words (a constant text) for a failure of ours that has no code.
bool FailStep(const wchar_t* path, DWORD error, const wchar_t* reason = nullptr);
// The same for a failure a lower layer filled in: its path and code as they are.
bool FailStep(const Failure& failure);
void ResetStepFailures();

// "HKEY_LOCAL_MACHINE\<subkey>", and "\<value>" after it when a value is named: how a registry
// call's path is named in a failure. Cut short when longer, as a failure's path is.
void DescribeRegistryPath(HKEY root, const wchar_t* subkey, const wchar_t* value, wchar_t* path, size_t capacity);
