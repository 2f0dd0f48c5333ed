#include "install/step_failure.h"

#include <strsafe.h>

#include "log/install_log.h"

StepFailure g_LastStepFailure;
StepFailure g_LastUndoFailure;
int g_UndoFailures = 0;

namespace {

const wchar_t* g_Step = L"install";

void Note(StepFailure* failure, const wchar_t* path, DWORD error, const wchar_t* reason) {
  StringCchCopyW(failure->path, kPathCapacity, path ? path : L"");  // a cut name still names it
  failure->error = error;
  failure->reason = reason;
}

}  // namespace

void BeginStep(const wchar_t* step) { g_Step = step; }

bool FailStep(const wchar_t* path, DWORD error) {
  Note(&g_LastStepFailure, path, error, nullptr);
  LogFailure(g_Step, path, error);
  return false;
}

bool FailStepReason(const wchar_t* path, const wchar_t* reason) {
  Note(&g_LastStepFailure, path, ERROR_SUCCESS, reason);
  LogFailureReason(g_Step, path, reason);
  return false;
}

void NoteUndoFailure(const wchar_t* path, DWORD error) {
  Note(&g_LastUndoFailure, path, error, nullptr);
  ++g_UndoFailures;
  LogFailure(L"undo", path, error);
}

void NoteUndoFailureReason(const wchar_t* path, const wchar_t* reason) {
  Note(&g_LastUndoFailure, path, ERROR_SUCCESS, reason);
  ++g_UndoFailures;
  LogFailureReason(L"undo", path, reason);
}

void ResetStepFailures() {
  g_LastStepFailure.path[0] = L'\0';
  g_LastStepFailure.error = ERROR_SUCCESS;
  g_LastStepFailure.reason = nullptr;
  g_LastUndoFailure.path[0] = L'\0';
  g_LastUndoFailure.error = ERROR_SUCCESS;
  g_LastUndoFailure.reason = nullptr;
  g_UndoFailures = 0;
}

void DescribeRegistryPath(HKEY root, const wchar_t* subkey, const wchar_t* value, wchar_t* path, size_t capacity) {
  const wchar_t* rootName = root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE"
                            : root == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER"
                                                        : L"HKEY";
  if (value) {
    StringCchPrintfW(path, capacity, L"%s\\%s\\%s", rootName, subkey, value);
  } else {
    StringCchPrintfW(path, capacity, L"%s\\%s", rootName, subkey);
  }
}
