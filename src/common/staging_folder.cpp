#define _CRT_RAND_S
#include "common/staging_folder.h"

#include <sddl.h>
#include <shlwapi.h>
#include <stdlib.h>

#include "common/bounded.h"
#include "common/module_path.h"
#include "common/native_open.h"
#include "common/path_capacity.h"

namespace {

constexpr int kNameTries = 10;

// The SID that owns objects this process creates: the user, or Administrators when elevated.
bool TokenOwnerSidString(wchar_t* out, size_t capacity) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_OWNER) BYTE buffer[256];  // read back as a TOKEN_OWNER: keep its alignment
  DWORD needed = 0;
  bool ok = GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &needed) != 0;
  CloseHandle(token);
  if (!ok) return false;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, &text)) return false;
  ok = BoundedCopy(out, capacity, text);
  LocalFree(text);
  return ok;
}

}  // namespace

PSECURITY_DESCRIPTOR BuildStagingFolderSecurity() {
  wchar_t owner[192];
  if (!TokenOwnerSidString(owner, 192)) return nullptr;
  wchar_t sddl[320];
  if (!BoundedFormat(sddl, 320, L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)", owner)) {
    return nullptr;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

bool ComposeStagingFolderBase(wchar_t* base, size_t capacity, const wchar_t* tempFolder,
                              const wchar_t* modulePath) {
  wchar_t stem[1024];
  if (!BoundedCopy(stem, 1024, modulePath)) return false;
  PathRemoveExtensionW(stem);
  const wchar_t* name = PathFindFileNameW(stem);
  if (name[0] == L'\0') return false;
  wchar_t joined[MAX_PATH];
  if (!PathCombineW(joined, tempFolder, name)) return false;  // null when over MAX_PATH
  return BoundedCopy(base, capacity, joined);
}

bool CreateStagingFolder(const wchar_t* base, wchar_t* folder, size_t capacity, DWORD* error) {
  DWORD unused = ERROR_SUCCESS;
  if (!error) error = &unused;
  PSECURITY_DESCRIPTOR descriptor = BuildStagingFolderSecurity();
  if (!descriptor) {
    *error = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};

  // The code of the last name tried stays when every name is taken.
  *error = ERROR_FILENAME_EXCED_RANGE;
  bool created = false;
  for (int attempt = 0; attempt <= kNameTries && !created; ++attempt) {
    bool named = true;
    if (attempt == 0) {
      named = BoundedCopy(folder, capacity, base);
    } else {
      unsigned int random = 0;
      if (rand_s(&random) != 0) break;
      named = BoundedFormat(folder, capacity, L"%s.%08x", base, random);
    }
    if (!named) break;
    if (CreateDirectoryW(folder, &attributes)) {
      created = true;
    } else {
      *error = GetLastError();
      if (*error != ERROR_ALREADY_EXISTS) break;  // another name would not help
    }
  }
  LocalFree(descriptor);
  if (!created) folder[0] = L'\0';
  return created;
}

namespace {

bool Fail(TempFolderFailure* failure, const wchar_t* path, DWORD error) {
  BoundedCopy(failure->path, 1024, path);  // a cut name still names it
  failure->error = error;
  return false;
}

}  // namespace

bool CreateOwnStagingFolder(wchar_t* folder, size_t capacity, size_t roomInside, TempFolderFailure* failure) {
  TempFolderFailure unused;
  if (!failure) failure = &unused;
  failure->tempFolder[0] = failure->path[0] = L'\0';
  failure->error = ERROR_SUCCESS;
  if (capacity > 0) folder[0] = L'\0';

  // Read wide enough to be named even when it is too long to be used.
  wchar_t temp[1024];
  DWORD tempLength = GetTempPathW(1024, temp);
  if (tempLength == 0) return Fail(failure, L"%TEMP%", GetLastError());
  if (tempLength >= 1024) return Fail(failure, L"%TEMP%", ERROR_FILENAME_EXCED_RANGE);
  BoundedCopy(failure->tempFolder, temp);
  PathRemoveBackslashW(failure->tempFolder);
  if (tempLength >= kPathCapacity) return Fail(failure, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);

  wchar_t module[1024];
  if (!OwnModulePath(module, 1024)) return Fail(failure, L"", GetLastError());
  wchar_t base[kPathCapacity];
  if (!ComposeStagingFolderBase(base, kPathCapacity, temp, module)) {
    return Fail(failure, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);
  }
  // Its files must fit as well: checked before anything is made.
  if (wcslen(base) + roomInside >= capacity) return Fail(failure, base, ERROR_FILENAME_EXCED_RANGE);
  DWORD error = ERROR_SUCCESS;
  if (!CreateStagingFolder(base, folder, capacity, &error)) return Fail(failure, base, error);
  if (wcslen(folder) + roomInside >= capacity) {
    // Made under a longer name (the first was taken) that leaves too little room: not used.
    RemoveDirectoryW(folder);
    Fail(failure, folder, ERROR_FILENAME_EXCED_RANGE);
    folder[0] = L'\0';
    return false;
  }
  return true;
}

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
