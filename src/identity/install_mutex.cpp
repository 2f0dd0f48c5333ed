#include "identity/install_mutex.h"

#include "identity/product_identity.h"

namespace {

// In the global namespace, so that runs in other sessions (another user, a deployment service)
// see it too.
const wchar_t kMutexName[] = L"Global\\" QUILLON_UNINSTALL_KEY_NAME L".Installation";

}  // namespace

HANDLE AcquireInstallMutex() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!mutex) return nullptr;
  // Abandoned means the run that held it ended without releasing it: this run owns it now.
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return mutex;
  CloseHandle(mutex);
  return nullptr;
}

void ReleaseInstallMutex(HANDLE mutex) {
  if (!mutex) return;
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

bool InstallMutexHeld() {
  HANDLE mutex = AcquireInstallMutex();
  if (!mutex) return true;  // held by another run (or not to be had, which the wait then shows)
  ReleaseInstallMutex(mutex);
  return false;
}

HANDLE AwaitInstallMutex(DWORD timeoutMs) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!mutex) return nullptr;
  DWORD wait = WaitForSingleObject(mutex, timeoutMs);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return mutex;
  CloseHandle(mutex);
  return nullptr;
}

HANDLE AwaitInstallMutexFrom(HANDLE process, DWORD timeoutMs) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!mutex) return nullptr;
  HANDLE both[2] = {mutex, process};
  const DWORD wait = WaitForMultipleObjects(2, both, FALSE, timeoutMs);
  if (wait == WAIT_OBJECT_0) return mutex;
  if (wait == WAIT_ABANDONED_0) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return nullptr;
}
