#pragma once
// Opening the entries of a folder tree without following links, as both programs walk the
// product's folders under Program Files.
//
// Each entry is opened by its one name relative to the handle of the folder that holds it (as
// openat is), so that nothing renamed or put in place further up between a check and the use
// can redirect it. A link, junction or other reparse point is never followed. Some platforms
// follow a link even when asked to open the link itself (Wine does, and its file links carry no
// reparse attribute), so besides the attribute the path that the opened handle really names must
// be the folder's own path joined with the name.
#include <windows.h>

enum class EntryState {
  kAbsent,  // nothing of that name
  kPlain,   // the handle is the entry itself
  kLink,    // a link or junction, or what one led to; nothing is held
  kFailed,  // the error is in GetLastError
};

enum class EntryKind { kFile, kFolder, kEither };

// The folder at a full path, refused when it is itself a link or junction (what leads to it is not
// looked at: the top of a walk).
EntryState OpenFolderByPath(const wchar_t* path, DWORD access, DWORD share, HANDLE* handle);

// <folder>\name (name is one component, no separator), relative to the folder's handle, checked
// to be of kind and no link. A folder handle passed here needs FILE_TRAVERSE or
// FILE_LIST_DIRECTORY access.
EntryState OpenEntryAt(HANDLE folder, const wchar_t* name, EntryKind kind, DWORD access, DWORD share,
                       HANDLE* handle);

// The file or empty folder <folder>\name deleted through a handle checked as above (a read-only
// file too). kAbsent once it is gone, deleted or never there; kLink leaves the link in place.
// kFailed with the error set otherwise: ERROR_DIR_NOT_EMPTY for a folder that still holds
// something.
EntryState DeleteEntryAt(HANDLE folder, const wchar_t* name, EntryKind kind);

// <folder>\name renamed to newPath (a full path on the same volume) through a checked handle.
EntryState RenameEntryAt(HANDLE folder, const wchar_t* name, const wchar_t* newPath);
