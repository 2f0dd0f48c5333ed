#pragma once
// Files and folders of the installed tree, opened and deleted without following links.
//
// A link, junction or other reparse point where the tree has a file or folder is never followed:
// deleting through it would delete what it points to. Some platforms follow a link even when
// asked to open the link itself (Wine does, and its file links carry no reparse attribute), so
// besides the attribute the path that the opened handle really names must be the entry's name in
// the folder that really holds it.
#include <windows.h>

enum class EntryState {
  kAbsent,
  kPlain,   // the handle is the entry at the path itself
  kLink,    // the path is a link or leads through one; nothing was opened
  kFailed,  // the error is in GetLastError
};

enum class EntryKind { kFile, kFolder };

// Opens the entry at path (a full path) with access, checked to be of kind and no link.
EntryState OpenPlainEntry(const wchar_t* path, EntryKind kind, DWORD access, DWORD share, HANDLE* handle);

enum class DeleteResult { kGone, kLink, kNotEmpty, kFailed };

// Deletes the file or empty folder at path through a handle verified to be it (a read-only file
// too); kGone when it was not there. A link is left where it is.
DeleteResult DeletePlainEntry(const wchar_t* path, EntryKind kind);

// A folder held open without sharing deletion, so that it cannot be renamed or replaced by a
// link while its entries are removed. Release it before deleting the folder itself.
struct HeldTreeFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

EntryState OpenHeldTreeFolder(const wchar_t* path, HeldTreeFolder* held);
void ReleaseTreeFolder(HeldTreeFolder* held);
