#include "files/held_folder.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/path_capacity.h"

bool HoldFolder(const wchar_t* folder, HeldFolder* held, Failure* failure) {
  held->handle = held->parent = INVALID_HANDLE_VALUE;
  wchar_t parent[kPathCapacity];
  if (!BoundedCopy(parent, kPathCapacity, folder) || !PathRemoveFileSpecW(parent)) {
    return Fail(failure, folder, ERROR_INVALID_NAME);
  }
  // Read access only: a handle with delete access would keep Wine from listing the folder. A link
  // where this run made a folder is never used.
  EntryFound found = EntryFound::kAbsent;
  if (!HoldFolderByPath(folder, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false, held, &found, failure)) {
    return false;
  }
  if (found != EntryFound::kPlain) return false;
  wchar_t finalPath[kLongPathCapacity];
  DWORD length = GetFinalPathNameByHandleW(held->handle, finalPath, kLongPathCapacity, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= kLongPathCapacity) {
    Fail(failure, folder, GetLastError());
  } else {
    // Read access alone: the parent is the user's, this run only keeps it from being renamed.
    held->parent = CreateFileW(parent, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held->parent != INVALID_HANDLE_VALUE) return true;
    Fail(failure, parent, GetLastError());
  }
  ReleaseHeldFolder(held, false);
  return false;
}
