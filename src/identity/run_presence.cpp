#include "identity/run_presence.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "identity/product_identity.h"

namespace {

// In the session's own namespace: the folders are those of one user's temporary folder. Names
// are compared without case, as the file system compares the folders' names.
bool PresenceName(const wchar_t* folder, wchar_t* name, size_t capacity) {
  constexpr wchar_t kPrefix[] = L"Local\\" QUILLON_UNINSTALL_KEY_NAME L".Run.";
  if (!BoundedFormat(name, capacity, L"%s%s", kPrefix, PathFindFileNameW(folder))) return false;
  wchar_t* leaf = name + (sizeof kPrefix / sizeof kPrefix[0] - 1);
  CharUpperBuffW(leaf, static_cast<DWORD>(wcslen(leaf)));
  return true;
}

}  // namespace

HANDLE AnnounceLiveRun(const wchar_t* folder) {
  wchar_t name[kPathCapacity + 64];
  if (!PresenceName(folder, name, kPathCapacity + 64)) return nullptr;
  SetLastError(ERROR_SUCCESS);  // not every platform clears it when the object is new
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, name);
  // One made by someone else first is not this run's announcement.
  if (presence && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(presence);
    return nullptr;
  }
  return presence;
}

bool LiveRunOwns(const wchar_t* folder) {
  wchar_t name[kPathCapacity + 64];
  if (!PresenceName(folder, name, kPathCapacity + 64)) return true;  // not to be told: left alone
  HANDLE presence = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (presence) {
    CloseHandle(presence);
    return true;
  }
  // Only an object that is not there means nobody announced the folder.
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}
