#include "removal.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/exit_codes.h"
#include "log/install_log.h"
#include "identity/installed_tree.h"
#include "identity/product_identity.h"
#include "payload_list.h"
#include "plain_entry.h"

namespace {


const wchar_t kUninstallerName[] = QUILLON_UNINSTALLER_FILE;
const wchar_t kMovedUninstallerName[] = L"installed-" QUILLON_UNINSTALLER_FILE;

bool ComposeInFolder(wchar_t* path, const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  if (JoinPath(path, kRemovalPathCapacity, folder, name)) return true;
  NoteStillThere(report, name, ERROR_FILENAME_EXCED_RANGE);  // a path that does not fit is never used cut short
  return false;
}

// Holds <parent>\name (path names it to the user); false, with a link or a failure named, when it
// cannot be entered.
bool HoldTreeFolder(const HeldTreeFolder& parent, const wchar_t* name, const wchar_t* path, HeldTreeFolder* held,
                    RemovalReport* report) {
  switch (HoldFolderIn(parent, name, held)) {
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

// Deletes the entry name of held (at path) and records what is left; each entry that was there
// and is gone is a line of the log (a name of the tree that was never there is not).
bool DeleteAndRecord(const HeldTreeFolder& held, const wchar_t* name, const wchar_t* path, EntryKind kind,
                     RemovalReport* report) {
  const bool present = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  const bool gone = Record(DeleteEntryIn(held, name, kind), path, report);
  if (gone && present) LogLine(L"removed %s", path);
  return gone;
}

void RemoveTreeFile(const HeldTreeFolder& held, const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  wchar_t path[kRemovalPathCapacity];
  if (ComposeInFolder(path, folder, name, report)) DeleteAndRecord(held, name, path, EntryKind::kFile, report);
}


// The running uninstaller: deleted when it can be, else moved aside, else left for the restart.
// True when it is no longer in the install folder.
bool RemoveUninstaller(const HeldTreeFolder& root, const wchar_t* uninstaller, const wchar_t* asideFolder,
                       RemovalReport* report, bool* scheduled) {
  *scheduled = false;
  DeleteResult result = DeleteEntryIn(root, kUninstallerName, EntryKind::kFile);
  if (result == DeleteResult::kGone) {
    LogLine(L"removed %s", uninstaller);
    return true;
  }
  if (result == DeleteResult::kLink) {
    AddItem(&report->links, uninstaller);
    return false;
  }
  // Renamed through a handle opened in the held folder: the name itself moves, never what a link
  // points to.
  wchar_t aside[kRemovalPathCapacity];
  if (asideFolder && JoinPath(aside, asideFolder, kMovedUninstallerName) &&
      RenameEntryAt(root.handle, kUninstallerName, aside) == EntryState::kPlain) {
    BoundedCopy(report->movedTo, aside);
    BoundedCopy(report->movedFrom, uninstaller);
    LogLine(L"moved the running %s to %s, to be deleted when it has ended", uninstaller, aside);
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

// The install folder's path split into the folder above the vendor folder (the top of the walk,
// Program Files) and the two names below it.
struct TreePath {
  wchar_t top[kRemovalPathCapacity];
  wchar_t vendor[kRemovalPathCapacity];
  const wchar_t* vendorName;
  const wchar_t* installName;
};

bool SplitInstallFolder(const wchar_t* installFolder, TreePath* tree) {
  if (!BoundedCopy(tree->vendor, installFolder) || !PathRemoveFileSpecW(tree->vendor) ||
      !BoundedCopy(tree->top, tree->vendor) || !PathRemoveFileSpecW(tree->top)) {
    return false;
  }
  tree->installName = PathFindFileNameW(installFolder);
  tree->vendorName = PathFindFileNameW(tree->vendor);
  return tree->installName[0] != L'\0' && tree->vendorName[0] != L'\0' && tree->installName != installFolder &&
         tree->vendorName != tree->vendor;
}

// The top, the vendor folder and the install folder, each held and each entered through the one
// above it, so that none of them can be a link or become one. False, with a link or a failure
// named, when one cannot be held; a link there hides where the product's files really are, so
// the removal cannot be complete.
bool HoldInstallFolder(const wchar_t* installFolder, TreePath* tree, HeldTreeFolder* top, HeldTreeFolder* vendor,
                       HeldTreeFolder* root, RemovalReport* report) {
  if (!SplitInstallFolder(installFolder, tree)) {
    NoteStillThere(report, installFolder, ERROR_INVALID_NAME);
    return false;
  }
  switch (HoldTopFolder(tree->top, top)) {
    case EntryState::kPlain:
      break;
    case EntryState::kAbsent:
      return false;
    case EntryState::kLink:
      AddItem(&report->links, tree->top);
      report->blocked = true;
      return false;
    case EntryState::kFailed:
      NoteStillThere(report, tree->top, GetLastError());
      return false;
  }
  const int linksBefore = report->links.count;
  if (HoldTreeFolder(*top, tree->vendorName, tree->vendor, vendor, report)) {
    if (HoldTreeFolder(*vendor, tree->installName, installFolder, root, report)) return true;
    ReleaseTreeFolder(vendor);
  }
  ReleaseTreeFolder(top);
  if (report->links.count != linksBefore) report->blocked = true;
  return false;
}

// True when folder holds nothing but the entry called only.
bool FolderHoldsOnly(const wchar_t* folder, const wchar_t* only) {
  wchar_t pattern[kRemovalPathCapacity];
  if (!JoinPath(pattern, folder, L"*")) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool onlyThat = true;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    if (_wcsicmp(found.cFileName, only) != 0) onlyThat = false;
  } while (onlyThat && FindNextFileW(search, &found));
  FindClose(search);
  return onlyThat;
}

}  // namespace

void NoteStillThere(RemovalReport* report, const wchar_t* item, DWORD error) {
  AddItem(&report->failed, item);
  LogFailure(L"remove", item, error);
}

const wchar_t* InstalledApplicationName() { return QUILLON_APPLICATION_FILE; }

void RemoveInstalledFiles(const wchar_t* installFolder, RemovalReport* report) {
  TreePath tree;
  HeldTreeFolder top;
  HeldTreeFolder vendor;
  HeldTreeFolder root;
  if (!HoldInstallFolder(installFolder, &tree, &top, &vendor, &root, report)) return;
  // The uninstaller itself goes last.
  for (const wchar_t* name : kRootNames) {
    if (wcscmp(name, kUninstallerName) != 0) RemoveTreeFile(root, installFolder, name, report);
  }

  // Each folder is entered only through its parent, held already.
  wchar_t paths[kLayoutFolderCount][kRemovalPathCapacity];
  HeldTreeFolder held[kLayoutFolderCount];
  bool entered[kLayoutFolderCount] = {};
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    const size_t parent = ParentLayoutFolderIndex(kLayoutFolders[i]);
    if (parent != kLayoutFolderCount && !entered[parent]) continue;
    if (!ComposeInFolder(paths[i], installFolder, kLayoutFolders[i], report)) continue;
    const HeldTreeFolder& above = parent == kLayoutFolderCount ? root : held[parent];
    entered[i] = HoldTreeFolder(above, LayoutLeafName(kLayoutFolders[i]), paths[i], &held[i], report);
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    const size_t folder = LayoutFolderIndex(copy.folder);
    if (folder != kLayoutFolderCount && entered[folder]) RemoveTreeFile(held[folder], paths[folder], copy.name, report);
  }
  // Removed from the last made, so that each is empty when its turn comes.
  for (size_t i = kLayoutFolderCount; i-- > 0;) {
    if (!entered[i]) continue;
    ReleaseTreeFolder(&held[i]);
    const size_t parent = ParentLayoutFolderIndex(kLayoutFolders[i]);
    const HeldTreeFolder& above = parent == kLayoutFolderCount ? root : held[parent];
    DeleteAndRecord(above, LayoutLeafName(kLayoutFolders[i]), paths[i], EntryKind::kFolder, report);
  }
  ReleaseTreeFolder(&root);
  ReleaseTreeFolder(&vendor);
  ReleaseTreeFolder(&top);
}

void RemoveInstallFolder(const wchar_t* installFolder, const wchar_t* asideFolder, RemovalReport* report) {
  TreePath tree;
  HeldTreeFolder top;
  HeldTreeFolder vendor;
  HeldTreeFolder root;
  if (!HoldInstallFolder(installFolder, &tree, &top, &vendor, &root, report)) return;
  wchar_t uninstaller[kRemovalPathCapacity];
  bool scheduled = false;
  const bool uninstallerOut = ComposeInFolder(uninstaller, installFolder, kUninstallerName, report) &&
                              RemoveUninstaller(root, uninstaller, asideFolder, report, &scheduled);
  ReleaseTreeFolder(&root);

  const DeleteResult result = DeleteEntryIn(vendor, tree.installName, EntryKind::kFolder);
  const bool isVendorFolder = _wcsicmp(tree.vendorName, kVendorWord) == 0;
  if (result != DeleteResult::kGone) {
    // A folder that cannot go now, as one that another process works in, goes at the restart
    // only with the uninstaller that is scheduled already; else the removal can be run again.
    if (!uninstallerOut && scheduled && result != DeleteResult::kLink && ScheduleRemovalAtRestart(installFolder)) {
      AddItem(&report->atRestart, installFolder);
      // The vendor folder too, when it holds nothing else; not named, as it is the maker's, and
      // the platform leaves it if by then it holds another product.
      ReleaseTreeFolder(&vendor);
      if (isVendorFolder && FolderHoldsOnly(tree.vendor, tree.installName) && ScheduleRemovalAtRestart(tree.vendor)) {
        LogLine(L"%s goes at the next restart if it is empty then", tree.vendor);
      }
    } else {
      if (result == DeleteResult::kFailed) PutUninstallerBack(report);
      Record(result, installFolder, report);
    }
    ReleaseTreeFolder(&vendor);
    ReleaseTreeFolder(&top);
    return;
  }
  ReleaseTreeFolder(&vendor);
  LogLine(L"removed %s", installFolder);
  // The vendor folder may hold the maker's other products: it goes only when empty, and only a
  // folder of that name. One that cannot go (another process works in it) stays; nothing of the
  // product is in it any more.
  if (isVendorFolder) {
    const DeleteResult vendorResult = DeleteEntryIn(top, tree.vendorName, EntryKind::kFolder);
    if (vendorResult == DeleteResult::kFailed) {
      LogLine(L"kept %s (in use: error %lu)", tree.vendor, static_cast<unsigned long>(GetLastError()));
    }
    if (vendorResult == DeleteResult::kGone) LogLine(L"removed %s", tree.vendor);
  }
  ReleaseTreeFolder(&top);
}

bool MovedUninstallerPath(const wchar_t* asideFolder, wchar_t* path, size_t capacity) {
  return JoinPath(path, capacity, asideFolder, kMovedUninstallerName);
}

// <parent>\name held, made first when it is not there; false when it is a link or cannot be had.
bool HoldOrMakeFolder(const HeldTreeFolder& parent, const wchar_t* name, const wchar_t* path, HeldTreeFolder* held) {
  EntryState state = HoldFolderIn(parent, name, held);
  if (state == EntryState::kAbsent && CreateDirectoryW(path, nullptr)) state = HoldFolderIn(parent, name, held);
  return state == EntryState::kPlain;
}

bool RestoreUninstaller(const wchar_t* installFolder, const wchar_t* movedTo) {
  TreePath tree;
  wchar_t target[kRemovalPathCapacity];
  if (!SplitInstallFolder(installFolder, &tree) || !JoinPath(target, installFolder, kUninstallerName)) return false;
  // Made again where they went, each only after the one above is known to be no link.
  HeldTreeFolder top;
  HeldTreeFolder vendor;
  HeldTreeFolder root;
  bool moved = HoldTopFolder(tree.top, &top) == EntryState::kPlain &&
               HoldOrMakeFolder(top, tree.vendorName, tree.vendor, &vendor) &&
               HoldOrMakeFolder(vendor, tree.installName, installFolder, &root) && MoveFileExW(movedTo, target, 0) != 0;
  ReleaseTreeFolder(&root);
  ReleaseTreeFolder(&vendor);
  ReleaseTreeFolder(&top);
  return moved;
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
  if (report.failed.count != 0 || report.blocked) return kExitFailure;
  if (report.atRestart.count != 0) return kExitRestartRequired;
  return kExitSuccess;
}

bool ScheduleRemovalAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}
