#pragma once
// The product's two shortcuts, wherever the installation put them: the installing user's
// Start-menu programs folder and desktop, in whichever local profile that user has, so that
// another administrator's removal finds them too. Only a shortcut named after the title whose
// target is the product's program in the install folder is deleted; a shortcut of that name that
// starts something else is someone else's and stays.
#include <windows.h>

#include "removal.h"

// The shortcut at path when it is the product's, named in the report when it cannot be deleted.
void RemoveProductShortcut(const wchar_t* path, const wchar_t* application, RemovalReport* report);

// Both shortcuts of every local profile, and of the current user's own folders.
void RemoveShortcuts(const wchar_t* title, const wchar_t* installFolder, RemovalReport* report);
