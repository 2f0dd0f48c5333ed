#pragma once
// The installed tree, from the payload and layout lists: the names in the install folder's root,
// the component folders and the copies made into them. The setup program's link check and the
// uninstaller's removal walk the same tree.
#include <stddef.h>
#include <wchar.h>

#include "payload_list.h"

// The root may hold every payload file's name, since a file the layout moved may have kept its
// root copy.
#define QUILLON_ROOT_NAME(resourceName, fileName, variants, role) fileName,
inline constexpr const wchar_t* kRootNames[] = {QUILLON_PAYLOAD_ROWS(QUILLON_ROOT_NAME)};
#undef QUILLON_ROOT_NAME

struct LayoutCopy {
  const wchar_t* folder;  // relative to the install folder
  const wchar_t* name;
};
#define QUILLON_LAYOUT_COPY(folder, name, moved) {folder, name},
inline constexpr LayoutCopy kLayoutCopies[] = {QUILLON_LAYOUT_STEPS(QUILLON_LAYOUT_COPY)};
#undef QUILLON_LAYOUT_COPY

// In the order they are made, each after its parent.
#define QUILLON_LAYOUT_FOLDER(folder) folder,
inline constexpr const wchar_t* kLayoutFolders[] = {QUILLON_LAYOUT_FOLDERS(QUILLON_LAYOUT_FOLDER)};
#undef QUILLON_LAYOUT_FOLDER
inline constexpr size_t kLayoutFolderCount = sizeof kLayoutFolders / sizeof kLayoutFolders[0];

// The index of the layout folder named by the first length characters of folder, or
// kLayoutFolderCount when there is none.
inline size_t LayoutFolderIndex(const wchar_t* folder, size_t length) {
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    if (wcslen(kLayoutFolders[i]) == length && wcsncmp(kLayoutFolders[i], folder, length) == 0) return i;
  }
  return kLayoutFolderCount;
}

inline size_t LayoutFolderIndex(const wchar_t* folder) { return LayoutFolderIndex(folder, wcslen(folder)); }

// The layout folder that holds folder: its index, or kLayoutFolderCount for the install folder.
inline size_t ParentLayoutFolderIndex(const wchar_t* folder) {
  const wchar_t* separator = wcsrchr(folder, L'\\');
  if (!separator) return kLayoutFolderCount;
  return LayoutFolderIndex(folder, static_cast<size_t>(separator - folder));
}

// The part of a layout folder's relative path after its last separator.
inline const wchar_t* LayoutLeafName(const wchar_t* folder) {
  const wchar_t* separator = wcsrchr(folder, L'\\');
  return separator ? separator + 1 : folder;
}
