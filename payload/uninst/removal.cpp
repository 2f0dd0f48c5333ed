#include "removal.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "common/bounded.h"
#include "common/product_identity.h"
#include "payload_list.h"

namespace {

constexpr size_t kLongPathCapacity = 1024;

// The installed tree, from the payload list. The root may hold every payload file's name, since
// a file the layout moved may have kept its root copy; the uninstaller itself goes last.
#define QUILLON_ROOT_NAME(resourceName, fileName, variants) fileName,
const wchar_t* const kRootNames[] = {QUILLON_PAYLOAD_ROWS(QUILLON_ROOT_NAME)};
#undef QUILLON_ROOT_NAME

struct LayoutCopy {
  const wchar_t* folder;
  const wchar_t* name;
};
#define QUILLON_LAYOUT_COPY(folder, name, moved) {folder, name},
const LayoutCopy kLayoutCopies[] = {QUILLON_LAYOUT_STEPS(QUILLON_LAYOUT_COPY)};
#undef QUILLON_LAYOUT_COPY

// In the order they are made, each after its parent: removed from the last, so that each is
// empty when its turn comes.
#define QUILLON_LAYOUT_FOLDER(folder) folder,
const wchar_t* const kLayoutFolders[] = {QUILLON_LAYOUT_FOLDERS(QUILLON_LAYOUT_FOLDER)};
#undef QUILLON_LAYOUT_FOLDER

const wchar_t kUninstallerName[] = QUILLON_UNINSTALLER_FILE;

bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// True when the file is gone (or was never there).
bool DeleteInstalledFile(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);  // the user may have made it read-only
  return DeleteFileW(path) || IsAbsent(GetLastError());
}

enum class FolderResult { kGone, kNotEmpty, kFailed };

FolderResult RemoveFolder(const wchar_t* path) {
  if (RemoveDirectoryW(path)) return FolderResult::kGone;
  DWORD error = GetLastError();
  if (IsAbsent(error)) return FolderResult::kGone;
  return error == ERROR_DIR_NOT_EMPTY ? FolderResult::kNotEmpty : FolderResult::kFailed;
}

bool ComposeInFolder(wchar_t* path, const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  if (JoinPath(path, kLongPathCapacity, folder, name)) return true;
  AddItem(&report->failed, name);  // a path that does not fit is never used cut short
  return false;
}

}  // namespace

void RemoveInstalledFiles(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t path[kLongPathCapacity];
  for (const wchar_t* name : kRootNames) {
    if (wcscmp(name, kUninstallerName) == 0) continue;
    if (!ComposeInFolder(path, installFolder, name, report)) continue;
    if (!DeleteInstalledFile(path)) AddItem(&report->failed, path);
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    wchar_t relative[kLongPathCapacity];
    if (!JoinPath(relative, copy.folder, copy.name) || !ComposeInFolder(path, installFolder, relative, report)) {
      continue;
    }
    if (!DeleteInstalledFile(path)) AddItem(&report->failed, path);
  }
  for (size_t i = sizeof kLayoutFolders / sizeof kLayoutFolders[0]; i-- > 0;) {
    const wchar_t* name = kLayoutFolders[i];
    if (!ComposeInFolder(path, installFolder, name, report)) continue;
    FolderResult result = RemoveFolder(path);
    if (result == FolderResult::kFailed) AddItem(&report->failed, path);
    // A folder of the tree that still holds something holds a file of the user's, or one that
    // could not be deleted and is already named.
    if (result == FolderResult::kNotEmpty) AddItem(&report->kept, path);
  }
}

void RemoveShortcuts(const wchar_t* title, RemovalReport* report) {
  const int folders[] = {CSIDL_PROGRAMS, CSIDL_DESKTOP};
  for (int csidl : folders) {
    wchar_t folder[MAX_PATH] = L"";
    wchar_t path[kLongPathCapacity];
    bool composed = SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
                    folder[0] != L'\0' && BoundedFormat(path, kLongPathCapacity, L"%s\\%s.lnk", folder, title);
    if (!composed) {
      BoundedFormat(path, kLongPathCapacity, L"%s.lnk", title);
      AddItem(&report->failed, path);
      continue;
    }
    if (!DeleteInstalledFile(path)) AddItem(&report->failed, path);
  }
}

bool ScheduleRemovalAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

void RemoveInstallFolder(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t path[kLongPathCapacity];
  if (!ComposeInFolder(path, installFolder, kUninstallerName, report)) return;

  // The first process has ended, but the system may take a moment to let go of its image.
  bool uninstallerGone = false;
  for (int attempt = 0; attempt < 50 && !uninstallerGone; ++attempt) {
    uninstallerGone = DeleteInstalledFile(path);
    if (!uninstallerGone) Sleep(100);
  }
  if (!uninstallerGone) {
    if (ScheduleRemovalAtRestart(path)) {
      AddItem(&report->atRestart, path);
    } else {
      AddItem(&report->failed, path);
    }
  }

  switch (RemoveFolder(installFolder)) {
    case FolderResult::kGone:
      break;
    case FolderResult::kNotEmpty:
      // With the uninstaller still inside, the folder goes after it at the restart.
      if (!uninstallerGone && ScheduleRemovalAtRestart(installFolder)) {
        AddItem(&report->atRestart, installFolder);
      } else {
        AddItem(&report->kept, installFolder);
      }
      return;
    case FolderResult::kFailed:
      AddItem(&report->failed, installFolder);
      return;
  }

  // The vendor folder may hold the maker's other products: it goes only when empty.
  wchar_t vendor[kLongPathCapacity];
  if (!BoundedCopy(vendor, installFolder) || !PathRemoveFileSpecW(vendor)) return;
  if (_wcsicmp(PathFindFileNameW(vendor), kVendorWord) != 0) return;
  if (RemoveFolder(vendor) == FolderResult::kFailed) AddItem(&report->failed, vendor);
}
