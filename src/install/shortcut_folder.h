#pragma once
// The folder a shortcut goes into, made when it is missing: a new or redirected profile may have
// no desktop folder yet.
#include "install/install_run.h"

// Every missing level of the folder that holds shortcutPath, made from the highest down, each
// noted in the undo journal first, so that an undo removes them again. Levels that exist are left
// alone; something else of a level's name (a file) fails its creation, and the failure names it.
// False, with the failure noted, when a level cannot be looked at, noted or made.
bool MakeShortcutFolder(InstallRun* run, const wchar_t* shortcutPath);
