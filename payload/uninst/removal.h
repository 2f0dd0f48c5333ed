#pragma once
// What the setup program put on the computer, and its removal.
//
// Only the names the setup program installs are ever deleted; a file the user put into one of
// the product's folders stays, and so does the folder that holds it.
#include <windows.h>

#include "item_list.h"

struct RemovalReport {
  ItemList failed;      // still there, and they should not be
  ItemList kept;        // folders kept for files that were not installed with the product
  ItemList atRestart;   // left to the platform to delete at the next restart
};

// Every file of the installed tree except the running uninstaller, then its four subfolders.
void RemoveInstalledFiles(const wchar_t* installFolder, RemovalReport* report);

// The Start-menu and the desktop shortcut named after the title, of the current user.
void RemoveShortcuts(const wchar_t* title, RemovalReport* report);

// The uninstaller in the install folder (once its process has ended), the install folder and,
// when it is left empty, the vendor folder above it. What cannot go now is scheduled for the
// next restart.
void RemoveInstallFolder(const wchar_t* installFolder, RemovalReport* report);

// The file or empty folder deleted at the next restart. False when it cannot be scheduled.
bool ScheduleRemovalAtRestart(const wchar_t* path);
