#include "files/held_folder.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "files/native_open.h"

namespace {

constexpr DWORD kFinalPathCapacity = 1024;

constexpr DWORD kErrorReparsePointEncountered = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED, not in every SDK

bool IsLinkOrJunction(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return true;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool FinalPathOf(HANDLE handle, wchar_t* path, DWORD capacity) {
  DWORD length = GetFinalPathNameByHandleW(handle, path, capacity, FILE_NAME_NORMALIZED);
  return length != 0 && length < capacity;
}

// Read access only: a handle with delete access would keep Wine from listing the folder.
HANDLE OpenFolderForHold(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool MarkForDeletion(HANDLE handle, bool isFolder) {
  if (!isFolder) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);  // read-only would refuse
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool HoldFolder(const wchar_t* folder, HeldFolder* held, DWORD* error, wchar_t* failedPath) {
  DWORD unusedError = ERROR_SUCCESS;
  wchar_t unusedPath[kPathCapacity];
  if (!error) error = &unusedError;
  if (!failedPath) failedPath = unusedPath;
  BoundedCopy(failedPath, kPathCapacity, folder);
  held->folder = held->parent = INVALID_HANDLE_VALUE;
  wchar_t parent[kPathCapacity];
  if (!BoundedCopy(parent, kPathCapacity, folder) || !PathRemoveFileSpecW(parent)) {
    *error = ERROR_INVALID_NAME;
    return false;
  }

  held->folder = OpenFolderForHold(folder);
  wchar_t finalPath[kFinalPathCapacity];
  if (held->folder == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
  } else if (IsLinkOrJunction(held->folder)) {
    *error = kErrorReparsePointEncountered;  // a link where this run made a folder: never used
  } else if (!FinalPathOf(held->folder, finalPath, kFinalPathCapacity)) {
    *error = GetLastError();
  } else {
    // Read access alone: the parent is the user's, this run only keeps it from being renamed.
    held->parent = CreateFileW(parent, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held->parent != INVALID_HANDLE_VALUE) return true;
    *error = GetLastError();
    BoundedCopy(failedPath, kPathCapacity, parent);
  }
  if (held->folder != INVALID_HANDLE_VALUE) CloseHandle(held->folder);
  held->folder = INVALID_HANDLE_VALUE;
  return false;
}

namespace {

HANDLE OpenRelative(const HeldFolder& held, const wchar_t* relative, DWORD access, DWORD share, bool isFolder,
                    ULONG disposition) {
  if (held.folder == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  size_t length = wcslen(relative);
  if (length == 0 || length > 200) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // Relative to the held handle: no name above the folder is looked up again.
  HANDLE handle = NativeOpenRelative(held.folder, relative, length, access, share, disposition,
                                     isFolder ? kNativeFolderOnly : kNativeFileOnly);
  if (handle == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  // A link that shows as a plain file (Wine's file links do) names another place: its final
  // path tells.
  wchar_t heldPath[kFinalPathCapacity];
  wchar_t expected[kFinalPathCapacity];
  wchar_t actual[kFinalPathCapacity];
  if (!IsLinkOrJunction(handle) && FinalPathOf(held.folder, heldPath, kFinalPathCapacity) &&
      JoinPath(expected, kFinalPathCapacity, heldPath, relative) && FinalPathOf(handle, actual, kFinalPathCapacity) &&
      _wcsicmp(actual, expected) == 0) {
    return handle;
  }
  CloseHandle(handle);
  SetLastError(ERROR_ACCESS_DENIED);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenInHeldFolder(const HeldFolder& held, const wchar_t* relative, DWORD access, DWORD share, bool isFolder) {
  return OpenRelative(held, relative, access, share, isFolder, kNativeOpenExisting);
}

HANDLE CreateInHeldFolder(const HeldFolder& held, const wchar_t* relative, DWORD access, DWORD share) {
  return OpenRelative(held, relative, access, share, false, kNativeCreateNew);
}

bool DeleteInHeldFolder(const HeldFolder& held, const wchar_t* relative, bool isFolder) {
  HANDLE handle = OpenInHeldFolder(held, relative, DELETE | FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, 0, isFolder);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  bool marked = MarkForDeletion(handle, isFolder);
  CloseHandle(handle);
  return marked;
}

void ReleaseHeldFolder(HeldFolder* held, const wchar_t* folder) {
  bool wasHeld = held->folder != INVALID_HANDLE_VALUE;
  if (wasHeld) CloseHandle(held->folder);
  if (held->parent != INVALID_HANDLE_VALUE) CloseHandle(held->parent);
  held->folder = held->parent = INVALID_HANDLE_VALUE;
  // By name, once let go: only an empty folder is removed, and a link put in its place in this
  // moment would lose only itself.
  if (wasHeld && folder) RemoveDirectoryW(folder);
}
