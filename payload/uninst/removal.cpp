#include "removal.h"

#include <shlwapi.h>

#include "common/bounded.h"
#include "common/exit_codes.h"
#include "common/install_log.h"
#include "common/product_identity.h"
#include "payload_list.h"
#include "plain_entry.h"

namespace {

// The installed tree, from the payload list. The root may hold every payload file's name, since
// a file the layout moved may have kept its root copy; the uninstaller itself goes last.
#define QUILLON_ROOT_NAME(resourceName, fileName, variants, role) fileName,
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
constexpr size_t kLayoutFolderCount = sizeof kLayoutFolders / sizeof kLayoutFolders[0];

const wchar_t kUninstallerName[] = QUILLON_UNINSTALLER_FILE;
const wchar_t kMovedUninstallerName[] = L"installed-" QUILLON_UNINSTALLER_FILE;

bool ComposeInFolder(wchar_t* path, const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  if (JoinPath(path, kRemovalPathCapacity, folder, name)) return true;
  NoteStillThere(report, name, ERROR_FILENAME_EXCED_RANGE);  // a path that does not fit is never used cut short
  return false;
}

// Holds a folder of the tree; false, with a link or a failure named, when it cannot be entered.
bool HoldTreeFolder(const wchar_t* path, HeldTreeFolder* held, RemovalReport* report) {
  switch (OpenHeldTreeFolder(path, held)) {
    case EntryState::kPlain:
      return true;
    case EntryState::kAbsent:
      return false;
    case EntryState::kLink:
      AddItem(&report->links, path);
      return false;
    case EntryState::kFailed:
      NoteStillThere(report, path, GetLastError());
      return false;
  }
  return false;
}

// What a deletion left, named in the report. True when the entry is gone.
bool Record(DeleteResult result, const wchar_t* path, RemovalReport* report) {
  switch (result) {
    case DeleteResult::kGone:
      return true;
    case DeleteResult::kLink:
      AddItem(&report->links, path);
      break;
    case DeleteResult::kNotEmpty:
      // A folder of the tree that still holds something holds a file of the user's, a link, or
      // one that could not be deleted and is already named.
      AddItem(&report->kept, path);
      break;
    case DeleteResult::kFailed:
      NoteStillThere(report, path, GetLastError());
      break;
  }
  return false;
}

void RemoveTreeFile(const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  wchar_t path[kRemovalPathCapacity];
  if (ComposeInFolder(path, folder, name, report)) Record(DeletePlainEntry(path, EntryKind::kFile), path, report);
}

// The layout folder that holds folder: its index, or kLayoutFolderCount for the install folder.
size_t ParentIndex(const wchar_t* folder) {
  const wchar_t* separator = wcsrchr(folder, L'\\');
  if (!separator) return kLayoutFolderCount;
  const size_t length = static_cast<size_t>(separator - folder);
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    if (wcslen(kLayoutFolders[i]) == length && wcsncmp(kLayoutFolders[i], folder, length) == 0) return i;
  }
  return kLayoutFolderCount;
}

size_t FolderIndex(const wchar_t* folder) {
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    if (wcscmp(kLayoutFolders[i], folder) == 0) return i;
  }
  return kLayoutFolderCount;
}

// The running uninstaller: deleted when it can be, else moved aside, else left for the restart.
// True when it is no longer in the install folder.
bool RemoveUninstaller(const wchar_t* uninstaller, const wchar_t* asideFolder, RemovalReport* report,
                       bool* scheduled) {
  *scheduled = false;
  DeleteResult result = DeletePlainEntry(uninstaller, EntryKind::kFile);
  if (result == DeleteResult::kGone) return true;
  if (result == DeleteResult::kLink) {
    AddItem(&report->links, uninstaller);
    return false;
  }
  // A rename moves the name itself, never what a link points to.
  wchar_t aside[kRemovalPathCapacity];
  if (asideFolder && JoinPath(aside, asideFolder, kMovedUninstallerName) && MoveFileExW(uninstaller, aside, 0)) {
    BoundedCopy(report->movedTo, aside);
    BoundedCopy(report->movedFrom, uninstaller);
    return true;
  }
  *scheduled = ScheduleRemovalAtRestart(uninstaller);
  if (*scheduled) {
    AddItem(&report->atRestart, uninstaller);
  } else {
    NoteStillThere(report, uninstaller, GetLastError());
  }
  return false;
}

// The install folder could not be removed: the uninstaller goes back, so that the entry's
// command still starts it.
void PutUninstallerBack(RemovalReport* report) {
  if (report->movedTo[0] == L'\0') return;
  if (MoveFileExW(report->movedTo, report->movedFrom, 0)) {
    report->movedTo[0] = L'\0';
    report->movedFrom[0] = L'\0';
  } else {
    NoteStillThere(report, report->movedFrom, GetLastError());
  }
}

// The folder above the install folder and the install folder itself, held, so that neither can
// be a link or become one; false, with a link or a failure named, when either cannot be held.
bool HoldInstallFolder(const wchar_t* installFolder, wchar_t* parent, HeldTreeFolder* parentHeld, HeldTreeFolder* root,
                       RemovalReport* report) {
  if (!BoundedCopy(parent, kRemovalPathCapacity, installFolder) || !PathRemoveFileSpecW(parent)) {
    NoteStillThere(report, installFolder, ERROR_INVALID_NAME);
    return false;
  }
  if (!HoldTreeFolder(parent, parentHeld, report)) return false;
  if (HoldTreeFolder(installFolder, root, report)) return true;
  ReleaseTreeFolder(parentHeld);
  return false;
}

}  // namespace

void NoteStillThere(RemovalReport* report, const wchar_t* item, DWORD error) {
  AddItem(&report->failed, item);
  LogFailure(L"remove", item, error);
}

const wchar_t* InstalledApplicationName() { return QUILLON_APPLICATION_FILE; }

void RemoveInstalledFiles(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t parent[kRemovalPathCapacity];
  HeldTreeFolder parentHeld;
  HeldTreeFolder root;
  if (!HoldInstallFolder(installFolder, parent, &parentHeld, &root, report)) return;
  for (const wchar_t* name : kRootNames) {
    if (wcscmp(name, kUninstallerName) != 0) RemoveTreeFile(installFolder, name, report);
  }

  // Each folder is entered only through its parent, held already.
  wchar_t paths[kLayoutFolderCount][kRemovalPathCapacity];
  HeldTreeFolder held[kLayoutFolderCount];
  bool entered[kLayoutFolderCount] = {};
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    const size_t parent = ParentIndex(kLayoutFolders[i]);
    if (parent != kLayoutFolderCount && !entered[parent]) continue;
    if (!ComposeInFolder(paths[i], installFolder, kLayoutFolders[i], report)) continue;
    entered[i] = HoldTreeFolder(paths[i], &held[i], report);
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    const size_t folder = FolderIndex(copy.folder);
    if (folder != kLayoutFolderCount && entered[folder]) RemoveTreeFile(paths[folder], copy.name, report);
  }
  for (size_t i = kLayoutFolderCount; i-- > 0;) {
    if (!entered[i]) continue;
    ReleaseTreeFolder(&held[i]);
    Record(DeletePlainEntry(paths[i], EntryKind::kFolder), paths[i], report);
  }
  ReleaseTreeFolder(&root);
  ReleaseTreeFolder(&parentHeld);
}

void RemoveInstallFolder(const wchar_t* installFolder, const wchar_t* asideFolder, RemovalReport* report) {
  wchar_t vendor[kRemovalPathCapacity];
  HeldTreeFolder vendorHeld;
  HeldTreeFolder root;
  if (!HoldInstallFolder(installFolder, vendor, &vendorHeld, &root, report)) return;
  wchar_t uninstaller[kRemovalPathCapacity];
  bool scheduled = false;
  const bool uninstallerOut =
      ComposeInFolder(uninstaller, installFolder, kUninstallerName, report) &&
      RemoveUninstaller(uninstaller, asideFolder, report, &scheduled);
  ReleaseTreeFolder(&root);

  const DeleteResult result = DeletePlainEntry(installFolder, EntryKind::kFolder);
  if (result != DeleteResult::kGone) {
    // A folder that cannot go now, as one that another process works in, goes at the restart
    // only with the uninstaller that is scheduled already; else the removal can be run again.
    if (!uninstallerOut && scheduled && result != DeleteResult::kLink && ScheduleRemovalAtRestart(installFolder)) {
      AddItem(&report->atRestart, installFolder);
    } else {
      if (result == DeleteResult::kFailed) PutUninstallerBack(report);
      Record(result, installFolder, report);
    }
    ReleaseTreeFolder(&vendorHeld);
    return;
  }
  ReleaseTreeFolder(&vendorHeld);
  // The vendor folder may hold the maker's other products: it goes only when empty, and only a
  // folder of that name.
  if (_wcsicmp(PathFindFileNameW(vendor), kVendorWord) != 0) return;
  if (DeletePlainEntry(vendor, EntryKind::kFolder) == DeleteResult::kFailed) NoteStillThere(report, vendor, GetLastError());
}

void DiscardMovedUninstaller(RemovalReport* report) {
  if (report->movedTo[0] == L'\0') return;
  // The first process has ended, but the system may take a moment to let go of its image.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (DeletePlainEntry(report->movedTo, EntryKind::kFile) == DeleteResult::kGone) return;
    Sleep(100);
  }
  ScheduleRemovalAtRestart(report->movedTo);
}

DWORD RemovalOutcome(const RemovalReport& report) {
  if (report.failed.count != 0) return kExitFailure;
  if (report.atRestart.count != 0) return kExitRestartRequired;
  return kExitSuccess;
}

bool ScheduleRemovalAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}
