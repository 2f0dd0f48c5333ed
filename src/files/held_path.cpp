/*
 * Walks from a top folder down to the folder that holds a path's last name, keeping each level
 * open and entering each through the handle of the one above. HoldPathParent fills a HeldPath,
 * HeldParentOf gives its deepest folder for work on the leaf name, and ReleaseHeldPath ends it. If
 * the walk stops early, by failure or at a link or absent level, everything held so far is let go.
 */
#include "files/held_path.h"

#include <wchar.h>

#include "base/bounded.h"

namespace {

// Each level needs this access to serve as the parent in the next HoldFolderIn.
constexpr DWORD kLevelAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

// An answer other than the parent held: everything let go, the failure already names the level.
bool Unheld(HeldPath* held, bool answered) {
  ReleaseHeldPath(held);
  return answered;
}

}  // namespace

bool IsBelowFolder(const wchar_t* top, const wchar_t* path) {
  size_t topLength = 0, pathLength = 0;
  if (FAILED(StringCchLengthW(top, kLongPathCapacity, &topLength)) ||
      FAILED(StringCchLengthW(path, kLongPathCapacity, &pathLength))) {
    return false;
  }
  while (topLength > 0 && top[topLength - 1] == L'\\') --topLength;
  // For top "C:\A\" the length becomes 4. "C:\A\b" passes; "C:\AB\c" has no separator at index 4,
  // and "C:\A\" has no name after it.
  if (topLength == 0 || pathLength <= topLength + 1 || path[topLength] != L'\\') return false;
  return CompareStringOrdinal(top, static_cast<int>(topLength), path, static_cast<int>(topLength), TRUE) == CSTR_EQUAL;
}

bool HoldPathParent(const wchar_t* top, const wchar_t* path, DWORD share, HeldPath* held, EntryFound* found,
                    Failure* failure) {
  // Set before the first check, so that releasing after any failure is harmless.
  held->count = 0;
  held->leaf[0] = L'\0';
  if (!IsBelowFolder(top, path)) return Fail(failure, path, ERROR_INVALID_NAME);
  size_t topLength = wcslen(top);
  while (topLength > 0 && top[topLength - 1] == L'\\') --topLength;
  wchar_t topPath[kLongPathCapacity];
  if (FAILED(StringCchCopyNW(topPath, kLongPathCapacity, top, topLength))) {
    return Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);
  }
  if (!HoldFolderByPath(topPath, kLevelAccess, share, false, &held->levels[0], found, failure)) return false;
  held->count = 1;
  if (*found != EntryFound::kPlain) return Unheld(held, true);
  // Each name below the top: a folder entered through the one above, until the last.
  const wchar_t* name = path + topLength + 1;
  for (;;) {
    const wchar_t* end = wcschr(name, L'\\');
    wchar_t part[kPathCapacity];
    const size_t partLength = end ? static_cast<size_t>(end - name) : wcslen(name);
    // With top "C:\A" and path "C:\A\b\c.txt", "b" becomes levels[1] and "c.txt" the leaf, leaving
    // count at 2.
    if (partLength == 0 || FAILED(StringCchCopyNW(part, kPathCapacity, name, partLength))) {
      Fail(failure, path, partLength == 0 ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE);
      return Unheld(held, false);
    }
    if (!end) {
      BoundedCopy(held->leaf, part);  // fits: both are kPathCapacity wide
      return true;
    }
    // Tested before the next element of levels is touched.
    if (held->count == HeldPath::kLevels) {
      Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);
      return Unheld(held, false);
    }
    HeldFolder& level = held->levels[held->count];
    if (!HoldFolderIn(held->levels[held->count - 1], part, kLevelAccess, share, &level, found, failure)) {
      return Unheld(held, false);
    }
    ++held->count;
    if (*found != EntryFound::kPlain) return Unheld(held, true);
    name = end + 1;
  }
}

// Valid only after HoldPathParent returned true with kPlain; otherwise count is 0 and there is no
// level to return.
const HeldFolder& HeldParentOf(const HeldPath& held) { return held.levels[held.count - 1]; }

// Goes from the deepest level up to the top and leaves count at 0, so a repeated call does
// nothing.
void ReleaseHeldPath(HeldPath* held) {
  while (held->count > 0) ReleaseHeldFolder(&held->levels[--held->count], false);
}
