#include "log/log_target.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "identity/install_folder.h"
#include "identity/installed_tree.h"

namespace {

struct FileIdentity {
  DWORD volume;
  DWORD high;
  DWORD low;
};

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  *identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.high == b.high && a.low == b.low;
}

// Opens what path names for its attributes only, a folder as well as a file, sharing everything.
HANDLE OpenForIdentity(const wchar_t* path) {
  return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IdentityAt(const wchar_t* path, FileIdentity* identity) {
  HANDLE handle = OpenForIdentity(path);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

// The final path of handle without its "\\?\" and without a trailing separator.
bool FinalPath(HANDLE handle, wchar_t* path, size_t capacity) {
  wchar_t raw[kLongPathCapacity];
  DWORD length = GetFinalPathNameByHandleW(handle, raw, kLongPathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kLongPathCapacity) return false;
  if (length > 1 && raw[length - 1] == L'\\') raw[--length] = L'\0';
  const wchar_t* start = raw;
  if (wcsncmp(raw, L"\\\\?\\UNC\\", 8) == 0) {
    // \\?\UNC\server\share stands for \\server\share.
    return BoundedFormat(path, capacity, L"\\\\%s", raw + 8);
  }
  if (wcsncmp(raw, L"\\\\?\\", 4) == 0) start = raw + 4;
  return BoundedCopy(path, capacity, start);
}

// True when path is folder or lies below it, compared as the file system does (case-insensitive).
bool AtOrBelow(const wchar_t* path, const wchar_t* folder) {
  const int folderLength = lstrlenW(folder);
  const int pathLength = lstrlenW(path);
  if (folderLength == 0 || pathLength < folderLength) return false;
  if (CompareStringOrdinal(path, folderLength, folder, folderLength, TRUE) != CSTR_EQUAL) return false;
  return pathLength == folderLength || path[folderLength] == L'\\' || folder[folderLength - 1] == L'\\';
}

// What the install folder is on this machine: its final path and identity when it exists, else
// the full form of its composed path.
struct InstallFolderFacts {
  wchar_t path[kLongPathCapacity];
  bool exists;
  FileIdentity identity;
};

bool LearnInstallFolder(InstallFolderFacts* facts) {
  wchar_t composed[kPathCapacity];
  Failure failure;
  if (!ProductInstallFolder(composed, kPathCapacity, &failure)) return false;
  facts->exists = false;
  HANDLE folder = OpenForIdentity(composed);
  if (folder != INVALID_HANDLE_VALUE) {
    facts->exists = IdentityOf(folder, &facts->identity) && FinalPath(folder, facts->path, kLongPathCapacity);
    CloseHandle(folder);
    if (facts->exists) return true;
  }
  DWORD length = GetFullPathNameW(composed, kLongPathCapacity, facts->path, nullptr);
  return length != 0 && length < kLongPathCapacity;
}

// True when one of the folders on the way to path (path included) is the install folder by
// identity: the final path has its links resolved, so its parents by name are its real parents.
bool AncestorIsInstallFolder(const wchar_t* finalPath, const InstallFolderFacts& folder) {
  wchar_t walk[kLongPathCapacity];
  if (!BoundedCopy(walk, kLongPathCapacity, finalPath)) return true;
  for (;;) {
    FileIdentity identity;
    if (IdentityAt(walk, &identity) && SameIdentity(identity, folder.identity)) return true;
    wchar_t* separator = wcsrchr(walk, L'\\');
    if (!separator) return false;
    // A drive's root keeps its separator ("C:\"), and the walk ends there.
    if (separator == walk + 2 && walk[1] == L':') {
      if (separator[1] == L'\0') return false;
      separator[1] = L'\0';
    } else {
      *separator = L'\0';
    }
  }
}

// True when the file open as handle is one of the installed files under another name.
bool IsAnInstalledFile(const FileIdentity& file, const wchar_t* installFolder) {
  wchar_t path[kLongPathCapacity];
  FileIdentity identity;
  for (const wchar_t* name : kRootNames) {
    if (JoinPath(path, kLongPathCapacity, installFolder, name) && IdentityAt(path, &identity) &&
        SameIdentity(identity, file)) {
      return true;
    }
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    if (BoundedFormat(path, kLongPathCapacity, L"%s\\%s\\%s", installFolder, copy.folder, copy.name) &&
        IdentityAt(path, &identity) && SameIdentity(identity, file)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool HandleInInstallFolder(HANDLE handle) {
  InstallFolderFacts folder;
  wchar_t finalPath[kLongPathCapacity];
  if (!LearnInstallFolder(&folder) || !FinalPath(handle, finalPath, kLongPathCapacity)) return true;
  if (AtOrBelow(finalPath, folder.path)) return true;
  if (!folder.exists) return false;
  FileIdentity file;
  if (!IdentityOf(handle, &file)) return true;
  return SameIdentity(file, folder.identity) || AncestorIsInstallFolder(finalPath, folder) ||
         IsAnInstalledFile(file, folder.path);
}

bool LogTargetInInstallFolder(const wchar_t* path) {
  wchar_t full[kPathCapacity];
  DWORD length = GetFullPathNameW(path, kPathCapacity, full, nullptr);
  if (length == 0 || length >= kPathCapacity) return true;
  HANDLE target = OpenForIdentity(full);
  if (target == INVALID_HANDLE_VALUE) {
    // Not there yet: it would be made in its folder.
    if (!PathRemoveFileSpecW(full)) return true;
    target = OpenForIdentity(full);
    if (target == INVALID_HANDLE_VALUE) return false;
  }
  const bool inside = HandleInInstallFolder(target);
  CloseHandle(target);
  return inside;
}
