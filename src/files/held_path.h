#pragma once
// A path below a folder the product owns (Program Files) reached level by level: the top held by
// its path, never through a link, and every folder below it entered through the handle of the
// one above (files/entry_open.h), so that the entry at the path's end is opened, made, renamed or
// deleted in the very folder that was walked to, never behind a folder swapped for a link.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"

struct HeldPath {
  static constexpr size_t kLevels = 8;  // Program Files, the vendor, the install folder, nested components
  HeldFolder levels[kLevels];
  size_t count = 0;
  wchar_t leaf[kPathCapacity] = L"";  // the path's last name, in the last level held
};

// True when path lies below top: top's text (compared as the platform compares names) then a
// separator and at least one name.
bool IsBelowFolder(const wchar_t* top, const wchar_t* path);

// Holds top and every folder between it and path's last name, each through the one above, shared
// as share. True with *found kPlain when the folder holding the leaf is held (HeldParentOf);
// kLink or kAbsent when a level is a link or missing, with the failure naming that level (nothing
// held then); false, with the failure, when a level cannot be held or path is not below top.
bool HoldPathParent(const wchar_t* top, const wchar_t* path, DWORD share, HeldPath* held, EntryFound* found,
                    Failure* failure);

// The folder holding the leaf, once HoldPathParent held it.
const HeldFolder& HeldParentOf(const HeldPath& held);

// Lets every level go, the lowest first.
void ReleaseHeldPath(HeldPath* held);
