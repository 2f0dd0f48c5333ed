#include "install/step_failure.h"

#include <strsafe.h>

#include "log/install_log.h"

Failure g_LastStepFailure;
Failure g_LastUndoFailure;
int g_UndoFailures = 0;

namespace {

// Only the pointer is kept, so the text given to BeginStep must outlive its use. ResetStepFailures
// leaves it as it is.
const wchar_t* g_Step = L"install";

}  // namespace

void BeginStep(const wchar_t* step) { g_Step = step; }

bool FailStep(const wchar_t* path, DWORD error, const wchar_t* reason) {
  g_LastStepFailure.step = g_Step;
  Fail(&g_LastStepFailure, path, error, reason);
  LogFailure(g_LastStepFailure);
  return false;
}

bool FailStep(const Failure& failure) { return FailStep(failure.path, failure.error, failure.reason); }

void ResetStepFailures() {
  g_LastStepFailure = Failure();
  g_LastUndoFailure = Failure();
  g_UndoFailures = 0;
}

void DescribeRegistryPath(HKEY root, const wchar_t* subkey, const wchar_t* value, wchar_t* path, size_t capacity) {
  const wchar_t* rootName = root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE"
                            : root == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER"
                                                        : L"HKEY";
  // Null leaves the value out, but an empty name does not: Software\App with "" ends in
  // Software\App\.
  if (value) {
    StringCchPrintfW(path, capacity, L"%s\\%s\\%s", rootName, subkey, value);
  } else {
    StringCchPrintfW(path, capacity, L"%s\\%s", rootName, subkey);
  }
}
