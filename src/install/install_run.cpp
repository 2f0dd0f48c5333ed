#include "install/install_run.h"

#include <strsafe.h>

#include "log/install_log.h"

void BeginStep(InstallRun* run, const wchar_t* step) { run->step = step; }

bool FailStep(InstallRun* run, const wchar_t* path, DWORD error, const wchar_t* reason) {
  Failure& failure = run->outcome->failure;
  failure.step = run->step;
  if (path != failure.path) Fail(&failure, path, error, reason);
  LogFailure(failure);
  return false;
}

bool FailStep(InstallRun* run, const Failure& failure) { return FailStep(run, failure.path, failure.error, failure.reason); }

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
