#include "install/step_failure.h"

#include <strsafe.h>

#include "common/install_log.h"

StepFailure g_LastStepFailure;
StepFailure g_LastUndoFailure;
int g_UndoFailures = 0;

namespace {

const wchar_t* g_Step = L"install";

void Note(StepFailure* failure, const wchar_t* path, DWORD error) {
  StringCchCopyW(failure->path, kPathCapacity, path ? path : L"");  // a cut name still names it
  failure->error = error;
}

}  // namespace

void BeginStep(const wchar_t* step) { g_Step = step; }

bool FailStep(const wchar_t* path, DWORD error) {
  Note(&g_LastStepFailure, path, error);
  LogFailure(g_Step, path, error);
  return false;
}

void NoteUndoFailure(const wchar_t* path, DWORD error) {
  Note(&g_LastUndoFailure, path, error);
  ++g_UndoFailures;
  LogFailure(L"undo", path, error);
}

void ResetStepFailures() {
  g_LastStepFailure.path[0] = L'\0';
  g_LastStepFailure.error = ERROR_SUCCESS;
  g_LastUndoFailure.path[0] = L'\0';
  g_LastUndoFailure.error = ERROR_SUCCESS;
  g_UndoFailures = 0;
}
