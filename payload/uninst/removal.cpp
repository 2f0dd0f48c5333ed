#include "removal.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "base/exit_codes.h"
#include "files/entry_open.h"
#include "files/restart_operations.h"
#include "log/install_log.h"
#include "identity/installed_tree.h"
#include "identity/product_identity.h"
#include "payload_list.h"

namespace {

const wchar_t kUninstallerName[] = QUILLON_UNINSTALLER_FILE;
const wchar_t kMovedUninstallerName[] = L"installed-" QUILLON_UNINSTALLER_FILE;

// Listing and traversal only (a handle with delete access would keep Wine from listing it), and
// no delete sharing, so that no Windows process can rename a folder of the tree or put a link in
// its place while its entries are removed.
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kDeleteShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a deletion left, named in the report. True when the entry is gone.
bool Record(bool answered, EntryFound found, const Failure& failure, const wchar_t* path, RemovalReport* report) {
  if (answered && found == EntryFound::kAbsent) return true;
  if (answered && found == EntryFound::kLink) {
    AddItem(&report->links, path);
  } else if (failure.error == ERROR_DIR_NOT_EMPTY) {
    // A folder of the tree that still holds something holds a file of the user's, a link, or
    // one that could not be deleted and is already named.
    AddItem(&report->kept, path);
  } else {
    NoteStillThere(report, path, failure.error);
  }
  return false;
}

// True when folder holds something and each of its entries goes at the next restart.
bool FolderHoldsOnlyPending(const wchar_t* folder) {
  wchar_t pattern[kLongPathCapacity];
  if (!JoinPath(pattern, folder, L"*")) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool onlyPending = true;
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    wchar_t entry[kLongPathCapacity];
    onlyPending = JoinPath(entry, folder, found.cFileName) && RestartOperationPending(entry);
  } while (onlyPending && FindNextFileW(search, &found));
  FindClose(search);
  return onlyPending;
}

// What cannot go now because another program holds it (a file it has open, a folder holding only
// such files) goes at the next restart: its deletion is scheduled after those of its entries.
bool LeftForRestart(bool answered, const Failure& failure, const wchar_t* path, EntryKind kind, RemovalReport* report) {
  if (answered || !report->heldGoAtRestart) return false;
  const bool held = kind == EntryKind::kFile ? failure.error == ERROR_SHARING_VIOLATION
                                             : failure.error == ERROR_DIR_NOT_EMPTY && FolderHoldsOnlyPending(path);
  if (!held || !ScheduleRemovalAtRestart(path)) return false;
  AddItem(&report->atRestart, path);
  LogLine(L"in use by another program, removed at the next restart: %s", path);
  return true;
}

// Deletes the entry name of folder (at path) and records what is left; each entry that was there
// and is gone is a line of the log (a name of the tree that was never there is not).
bool DeleteAndRecord(const HeldFolder& folder, const wchar_t* name, const wchar_t* path, EntryKind kind,
                     RemovalReport* report) {
  const bool present = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  const bool answered = DeleteEntry(folder, name, kind, kDeleteShare, &found, &failure);
  if (LeftForRestart(answered, failure, path, kind, report)) return false;
  const bool gone = Record(answered, found, failure, path, report);
  if (gone && present) LogLine(L"removed %s", path);
  return gone;
}

// A new file that an installation left beside a held one for the restart to put in its place is
// the product's too: its replacement is taken back first, so that the restart brings nothing of
// the product back (nor points into a folder that is gone), and then it is deleted like any file
// of the tree. Another program's operations in the list stay as they are.
void TakeBackReplacement(const HeldFolder& folder, const wchar_t* name, const wchar_t* path, RemovalReport* report) {
  wchar_t replacementName[kLongPathCapacity];
  wchar_t replacement[kLongPathCapacity];
  if (!BoundedCopy(replacementName, name) || !BoundedAppend(replacementName, kReplacementSuffix) ||
      !ReplacementPathFor(path, replacement, kLongPathCapacity)) {
    NoteStillThere(report, path, ERROR_FILENAME_EXCED_RANGE);  // never looked for cut short
    return;
  }
  if (ForgetRestartOperationsOf(replacement) != 0) {
    LogLine(L"took back the replacement at the next restart of %s", path);
  }
  DeleteAndRecord(folder, replacementName, replacement, EntryKind::kFile, report);
}

// One entry of the tree as the walk meets it: a file deleted, a component folder that cannot be
// entered named (the walk holds those it entered).
bool RemoveOnTheWay(void* context, const TreeVisit& visit) {
  auto* report = static_cast<RemovalReport*>(context);
  if (visit.entry == TreeEntry::kComponentFolder) {
    if (!visit.looked) {
      NoteStillThere(report, visit.failure->path, visit.failure->error);
    } else if (visit.found == EntryFound::kLink) {
      AddItem(&report->links, visit.path);
    }
    return true;
  }
  // The uninstaller itself goes last (its own new file now, like every other).
  const bool uninstaller = visit.entry == TreeEntry::kRootFile && wcscmp(visit.name, kUninstallerName) == 0;
  if (!visit.path) {
    // A path that does not fit is never used cut short (the uninstaller's is named where it goes).
    if (!uninstaller) NoteStillThere(report, visit.name, ERROR_FILENAME_EXCED_RANGE);
    return true;
  }
  TakeBackReplacement(*visit.folder, visit.name, visit.path, report);
  if (uninstaller) return true;
  DeleteAndRecord(*visit.folder, visit.name, visit.path, EntryKind::kFile, report);
  return true;
}

// The running uninstaller: deleted when it can be, else moved aside, else left for the restart.
// True when it is no longer in the install folder.
bool RemoveUninstaller(const HeldFolder& root, const wchar_t* uninstaller, const wchar_t* asideFolder,
                       RemovalReport* report, bool* scheduled) {
  *scheduled = false;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  const bool answered = DeleteEntry(root, kUninstallerName, EntryKind::kFile, kDeleteShare, &found, &failure);
  if (answered && found == EntryFound::kAbsent) {
    LogLine(L"removed %s", uninstaller);
    return true;
  }
  if (answered && found == EntryFound::kLink) {
    AddItem(&report->links, uninstaller);
    return false;
  }
  // Renamed through a handle opened in the held folder: the name itself moves, never what a link
  // points to.
  wchar_t aside[kLongPathCapacity];
  if (asideFolder && JoinPath(aside, asideFolder, kMovedUninstallerName) &&
      RenameEntry(root, kUninstallerName, aside, &found, &failure) && found == EntryFound::kPlain) {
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

// True when folder holds nothing but the entry called only.
bool FolderHoldsOnly(const wchar_t* folder, const wchar_t* only) {
  wchar_t pattern[kLongPathCapacity];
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

// <parent>\name held, made first when it is not there; false when it is a link or cannot be had.
bool HoldOrMakeFolder(const HeldFolder& parent, const wchar_t* name, HeldFolder* held) {
  wchar_t path[kLongPathCapacity];
  if (!JoinPath(path, parent.path, name)) return false;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  const DWORD access = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
  bool answered = HoldFolderIn(parent, name, access, kHoldShare, held, &found, &failure);
  if (answered && found == EntryFound::kAbsent && CreateDirectoryW(path, nullptr)) {
    answered = HoldFolderIn(parent, name, access, kHoldShare, held, &found, &failure);
  }
  return answered && found == EntryFound::kPlain;
}

}  // namespace

void NoteStillThere(RemovalReport* report, const wchar_t* item, DWORD error) {
  AddItem(&report->failed, item);
  LogFailure(FailureOf(L"remove", item, error));
}

const wchar_t* InstalledApplicationName() { return QUILLON_APPLICATION_FILE; }

bool HoldTreeForRemoval(const wchar_t* installFolder, HeldTree* tree, RemovalReport* report) {
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  if (!HoldInstalledTree(installFolder, kHoldShare, tree, &found, &failure)) {
    NoteStillThere(report, failure.path, failure.error);
    return false;
  }
  if (found == EntryFound::kLink) {
    AddItem(&report->links, failure.path);
    report->blocked = true;
  }
  return found == EntryFound::kPlain;
}

void RemoveInstalledFiles(HeldTree* tree, RemovalReport* report) {
  if (tree->root.handle == INVALID_HANDLE_VALUE) return;
  WalkInstalledTree(tree, RemoveOnTheWay, report);
  // Removed from the last made, so that each is empty when its turn comes.
  for (size_t i = kLayoutFolderCount; i-- > 0;) {
    if (!tree->entered[i]) continue;
    tree->entered[i] = false;
    ReleaseHeldFolder(&tree->folders[i], false);
    const HeldFolder* above = FolderAbove(tree, i);
    DeleteAndRecord(*above, LayoutLeafName(kLayoutFolders[i]), tree->folders[i].path, EntryKind::kFolder, report);
  }
}

void RemoveInstallFolder(HeldTree* tree, const wchar_t* asideFolder, RemovalReport* report) {
  if (tree->root.handle == INVALID_HANDLE_VALUE) return;
  const wchar_t* installFolder = tree->root.path;
  wchar_t uninstaller[kLongPathCapacity];
  bool scheduled = false;
  bool uninstallerOut = false;
  if (!JoinPath(uninstaller, installFolder, kUninstallerName)) {
    NoteStillThere(report, kUninstallerName, ERROR_FILENAME_EXCED_RANGE);  // never used cut short
  } else {
    uninstallerOut = RemoveUninstaller(tree->root, uninstaller, asideFolder, report, &scheduled);
  }
  ReleaseHeldFolder(&tree->root, false);

  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  const bool answered = DeleteEntry(tree->vendor, tree->installName, EntryKind::kFolder, kDeleteShare, &found, &failure);
  const bool isVendorFolder = _wcsicmp(tree->vendorName, kVendorWord) == 0;
  if (!answered || found != EntryFound::kAbsent) {
    const bool isLink = answered && found == EntryFound::kLink;
    // A folder that cannot go now, as one that another process works in, goes at the restart
    // only with the uninstaller that is scheduled already; else the removal can be run again.
    // So does one that holds only what goes at the restart.
    const bool pendingOnly =
        report->heldGoAtRestart && !isLink && (uninstallerOut || scheduled) && FolderHoldsOnlyPending(installFolder);
    if (((!uninstallerOut && scheduled) || pendingOnly) && !isLink && ScheduleRemovalAtRestart(installFolder)) {
      AddItem(&report->atRestart, installFolder);
      // The vendor folder too, when it holds nothing else; not named, as it is the maker's, and
      // the platform leaves it if by then it holds another product.
      ReleaseHeldFolder(&tree->vendor, false);
      if (isVendorFolder && FolderHoldsOnly(tree->vendor.path, tree->installName) &&
          ScheduleRemovalAtRestart(tree->vendor.path)) {
        LogLine(L"%s goes at the next restart if it is empty then", tree->vendor.path);
      }
    } else {
      if (!answered && failure.error != ERROR_DIR_NOT_EMPTY) PutUninstallerBack(report);
      Record(answered, found, failure, installFolder, report);
    }
    ReleaseHeldFolder(&tree->vendor, false);
    return;
  }
  ReleaseHeldFolder(&tree->vendor, false);
  LogLine(L"removed %s", installFolder);
  // The vendor folder may hold the maker's other products: it goes only when empty, and only a
  // folder of that name. One that cannot go (another process works in it) stays; nothing of the
  // product is in it any more.
  if (isVendorFolder) {
    const bool vendorAnswered =
        DeleteEntry(tree->top, tree->vendorName, EntryKind::kFolder, kDeleteShare, &found, &failure);
    if (!vendorAnswered && failure.error != ERROR_DIR_NOT_EMPTY) {
      LogLine(L"kept %s (in use: error %lu)", tree->vendor.path, static_cast<unsigned long>(failure.error));
    }
    if (vendorAnswered && found == EntryFound::kAbsent) LogLine(L"removed %s", tree->vendor.path);
  }
}

bool MovedUninstallerPath(const wchar_t* asideFolder, wchar_t* path, size_t capacity) {
  return JoinPath(path, capacity, asideFolder, kMovedUninstallerName);
}

bool RestoreUninstaller(HeldTree* tree, const wchar_t* movedTo) {
  if (tree->top.handle == INVALID_HANDLE_VALUE) return false;
  wchar_t vendorName[kLongPathCapacity];
  wchar_t installName[kLongPathCapacity];
  wchar_t target[kLongPathCapacity];
  if (!BoundedCopy(vendorName, tree->vendorName) || !BoundedCopy(installName, tree->installName) ||
      !JoinPath(target, tree->root.path, kUninstallerName)) {
    return false;
  }
  // Made again where they went, each only after the one above is known to be no link.
  ReleaseHeldFolder(&tree->root, false);
  ReleaseHeldFolder(&tree->vendor, false);
  return HoldOrMakeFolder(tree->top, vendorName, &tree->vendor) &&
         HoldOrMakeFolder(tree->vendor, installName, &tree->root) && MoveFileExW(movedTo, target, 0) != 0;
}

void DiscardMovedUninstaller(RemovalReport* report) {
  if (report->movedTo[0] == L'\0') return;
  // The first process has ended, but the system may take a moment to let go of its image.
  for (int attempt = 0; attempt < 50; ++attempt) {
    EntryFound found = EntryFound::kAbsent;
    Failure failure;
    if (DeleteEntryByPath(report->movedTo, EntryKind::kFile, &found, &failure) && found == EntryFound::kAbsent) return;
    Sleep(100);
  }
  ScheduleRemovalAtRestart(report->movedTo);
}

DWORD RemovalOutcome(const RemovalReport& report) {
  if (report.failed.count != 0 || report.blocked) return kExitFailure;
  if (report.atRestart.count != 0) return kExitRestartRequired;
  return kExitSuccess;
}
