#pragma once
// What the setup program put on the computer, and its removal.
//
// Only the names the setup program installs are ever deleted; a file the user put into one of
// the product's folders stays, and so does the folder that holds it. Nothing is deleted through
// a link (files/entry_open.h): a link where the tree has a file or folder stays and is named.
// The tree is held once for the whole removal, from Program Files down (files/held_tree.h).
#include <windows.h>

#include "base/path_capacity.h"
#include "files/held_tree.h"
#include "files/restart_operations.h"
#include "item_list.h"

struct RemovalReport {
  ItemList failed;      // still there, and they should not be
  ItemList kept;        // folders kept for files that were not installed with the product
  ItemList links;       // links found in the product's place, left as they are and not followed
  ItemList atRestart;   // left to the platform to delete at the next restart
  // Unattended, nobody can close what holds a file: it and its folders go at the next restart
  // rather than being left as a failure.
  bool heldGoAtRestart = false;
  // The vendor folder or the install folder is a link: where the product's files really are is
  // not known, so the removal is not complete.
  bool blocked = false;
  // The installed uninstaller moved aside while the process started from it still runs, and
  // where it came from; empty when it was not moved.
  wchar_t movedTo[kLongPathCapacity] = L"";
  wchar_t movedFrom[kLongPathCapacity] = L"";
};

// Names item among what is still there and logs the failure: the path of the call that failed and
// the code it returned.
void NoteStillThere(RemovalReport* report, const wchar_t* item, DWORD error);

// The program the shortcuts start, in the install folder's root: the payload's first file.
const wchar_t* InstalledApplicationName();

// The installed tree at installFolder held for the removal: Program Files, the vendor folder and
// the install folder, each entered through the one above, so that none of them can be a link or
// become one. False, with a link or a failure named, when one cannot be held; a link there hides
// where the product's files really are, so the removal cannot be complete (blocked). False
// quietly when the product's folders are not there. Let go with ReleaseInstalledTree.
bool HoldTreeForRemoval(const wchar_t* installFolder, HeldTree* tree, RemovalReport* report);

// Every file of the held tree except the uninstaller, then its subfolders. Nothing when the tree
// is not held.
void RemoveInstalledFiles(HeldTree* tree, RemovalReport* report);

// The uninstaller in the install folder, the install folder and, when it is left empty, the
// vendor folder above it. A running uninstaller cannot be deleted but can be moved within its
// volume: it goes into asideFolder (none: not tried), so that the outcome is known while the
// first process still runs. When the install folder then cannot be removed the uninstaller is
// put back, so that the removal can be run again; what cannot go and cannot be moved is
// scheduled for the next restart.
// Nothing when the tree is not held; the vendor and install folders are let go, Program Files
// stays held.
void RemoveInstallFolder(HeldTree* tree, const wchar_t* asideFolder, RemovalReport* report);

// Where RemoveInstallFolder moves the running uninstaller in asideFolder.
bool MovedUninstallerPath(const wchar_t* asideFolder, wchar_t* path, size_t capacity);

// The uninstaller moved aside put back as <install folder>\Uninst.exe, the vendor and install
// folders made again where they went (each only after the one above is known to be no link), so
// that the entry's command starts it again. The tree is held as HoldTreeForRemoval holds it, or as
// far as it is still there: Program Files at least. False when it cannot be put back.
bool RestoreUninstaller(HeldTree* tree, const wchar_t* movedTo);

// The moved uninstaller deleted, once its process has ended; scheduled for the next restart when
// it still cannot go. It lies in the working copy's own folder, outside the product's.
void DiscardMovedUninstaller(RemovalReport* report);

// The exit code the report stands for: 1603 while anything of the product is left (or may be, behind
// a link in the vendor or install folder's place), 3010 when
// what is left goes at the next restart, else 0.
DWORD RemovalOutcome(const RemovalReport& report);
