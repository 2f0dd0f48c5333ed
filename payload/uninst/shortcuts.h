#pragma once
// The product's shortcuts, wherever the installation put them: the installing user's Start-menu
// programs folder and desktop, in whichever local profile that user has, so that another
// administrator's removal finds them too, and the all-users Start menu and public desktop, where
// an installation by the local system account puts them. A shortcut goes when its target is the
// product's program in the install folder, whatever its name (a renamed title, or one the user
// renamed); a shortcut that starts something else is someone else's and stays.
#include <windows.h>

#include "removal.h"

// The shortcut at path when it is the product's, named in the report when it cannot be deleted.
void RemoveProductShortcut(const wchar_t* path, const wchar_t* application, RemovalReport* report);

// Every shortcut to the product in those folders.
void RemoveShortcuts(const wchar_t* installFolder, RemovalReport* report);
