#pragma once
// The one value a failure becomes in both programs, from the lowest file access up to the wizard
// and the uninstaller's report: what was being done, the path of the call that failed, and the
// code it returned or, for a failure of ours that has no code, the reason in words. The log writes
// it as one line (log/install_log.h, LogFailure).
#include <windows.h>

#include "base/bounded.h"
#include "base/path_capacity.h"

struct Failure {
  const wchar_t* step = nullptr;          // what was being done, for the log; a constant text
  wchar_t path[kLongPathCapacity] = L"";  // of the call that failed; cut short when longer: it only names it
  DWORD error = ERROR_SUCCESS;            // the Windows code (or HRESULT) that call returned
  const wchar_t* reason = nullptr;        // a failure of ours without a code, in words; else null
};

// Fills in what failed: path and the code (ERROR_SUCCESS with a reason of ours, a constant text).
// The step stays as its owner named it. False, so that a function can end with `return Fail(...)`.
inline bool Fail(Failure* failure, const wchar_t* path, DWORD error, const wchar_t* reason = nullptr) {
  BoundedCopy(failure->path, kLongPathCapacity, path ? path : L"");  // a cut name still names it
  failure->error = error;
  failure->reason = error == ERROR_SUCCESS ? reason : nullptr;
  return false;
}

// A failure value for step, filled at once; for a caller that logs it where it happens.
inline Failure FailureOf(const wchar_t* step, const wchar_t* path, DWORD error, const wchar_t* reason = nullptr) {
  Failure failure;
  failure.step = step;
  Fail(&failure, path, error, reason);
  return failure;
}

// A COM or shell call's HRESULT as the Windows error it carries, or as itself (written in hex).
inline DWORD CodeOfResult(HRESULT hr) {
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
}

// What a failure of the platform's "not there" kinds says: nothing of that name, or no folder
// on the way to it.
inline bool IsAbsence(const Failure& failure) {
  return failure.error == ERROR_FILE_NOT_FOUND || failure.error == ERROR_PATH_NOT_FOUND;
}
