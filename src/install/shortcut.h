#pragma once
// Shell shortcuts to the installed main application.
#include <windows.h>

#include "base/failure.h"

// The one account query behind the folders below; tests put another in its place, since no test
// can run as the local system account.
using SystemAccountQuery = bool (*)();
extern SystemAccountQuery g_QuerySystemAccount;  // TokenUserIsLocalSystem

// The special folders the two shortcuts go into: the installing user's Start-menu programs and
// desktop; under the local system account, whose own profile no user ever sees (as deployment
// engines install), the all-users Start-menu programs and the public desktop.
int StartMenuShortcutFolder();
int DesktopShortcutFolder();

// What a failure names for each of those folders, e.g. "the desktop folder (CSIDL_DESKTOP)".
const wchar_t* ShortcutFolderDescription(int csidl);

// <special folder>\<product title>.lnk; false, with the failure, when the folder query fails
// (named by the folder's description, with the code its HRESULT carries; an empty answer counts
// as E_FAIL) or the path does not fit (named by the path cut where it stopped fitting).
bool ComposeShortcutPath(int csidl, wchar_t* path, size_t capacity, Failure* failure);

// Saves a shortcut at shortcutPath that starts targetPath. 1 when the file was saved, else 0 with
// the failure: the code the shell call's HRESULT carries, the code of the file's creation or
// write, or, when the link object answered without saving and without an error, that in words.
int CreateShortcut(const wchar_t* shortcutPath, const wchar_t* targetPath, Failure* failure);
