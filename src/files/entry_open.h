#pragma once
// The one way both programs open, make, delete and rename what is in a folder they hold: the
// staging folder and the folders of a killed run (the setup program), the product's folders under
// Program Files (the link check, the removal), and the folders of a shortcut or a moved program.
//
// Each entry is opened by its name relative to the handle of the folder that holds it (as openat
// is), so that nothing renamed or put in place further up between a check and the use can
// redirect it. A link, junction or other reparse point is never followed. Some platforms follow
// a link even when asked to open the link itself (Wine does, and its file links carry no reparse
// attribute), so besides the attribute the path that the opened handle really names must be the
// folder's own path joined with the name.
#include <windows.h>

#include "base/failure.h"
#include "base/path_capacity.h"

// A folder held open, and the path it was held by: what a failure of anything in it names.
struct HeldFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE parent = INVALID_HANDLE_VALUE;  // held as well where the folder above must stay (files/held_folder.h)
  wchar_t path[kLongPathCapacity] = L"";
};

enum class EntryKind { kFile, kFolder, kEither };

// What stands at a name: the answer of a look that worked. A look that failed says why in its
// failure value instead. Whenever the answer is not kPlain the failure value is filled as well,
// so that a caller to whom only the entry itself will do can pass it on as it is.
enum class EntryFound {
  kPlain,   // the entry itself: what is held or opened is it
  kLink,    // a link or junction, or what one led to; nothing is held (ERROR_REPARSE_POINT_ENCOUNTERED)
  kAbsent,  // nothing of that name (the platform's not-found code)
};

// The code a failure value carries for a link met where a plain entry was looked for.
constexpr DWORD kErrorReparsePointEncountered = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED, not in every SDK

// The folder at a full path held, the top of a walk: what leads to it is looked up as any path
// is. With followLink the folder may itself be reached through a link (a profile's desktop may be
// one); otherwise a link there is not held (kLink). False, with the failure, when it cannot be.
bool HoldFolderByPath(const wchar_t* path, DWORD access, DWORD share, bool followLink, HeldFolder* held,
                      EntryFound* found, Failure* failure);

// <parent>\name (one name, no separator) held as a folder, relative to the parent's handle; the
// parent's handle needs FILE_TRAVERSE or FILE_LIST_DIRECTORY access.
bool HoldFolderIn(const HeldFolder& parent, const wchar_t* name, DWORD access, DWORD share, HeldFolder* held,
                  EntryFound* found, Failure* failure);

// Lets the folder go (and the parent held with it), then, with removeWhenEmpty, removes it by its
// path when it is empty: a link put in its place in this moment would lose only itself.
void ReleaseHeldFolder(HeldFolder* held, bool removeWhenEmpty);

// <folder>\relative (one name, or names one below the other: "backup\3"), relative to the held
// handle, checked to be of kind and no link. A handle only for kPlain.
bool OpenEntry(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD access, DWORD share,
               HANDLE* handle, EntryFound* found, Failure* failure);

// The same for a caller to whom anything but the plain entry is a failure: an absent one with the
// platform's code, a link as access denied (nothing in a run's own folder may be one).
bool OpenInHeldFolder(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD access, DWORD share,
                      HANDLE* handle, Failure* failure);

// The new file <folder>\relative made and opened the same way; fails when something of that
// name exists.
bool CreateInHeldFolder(const HeldFolder& folder, const wchar_t* relative, DWORD access, DWORD share, HANDLE* handle,
                        Failure* failure);

// The new folder <folder>\name (one name) made relative to the held handle. False with
// ERROR_ALREADY_EXISTS when anything of that name stands there, a link too: nothing is made
// behind one.
bool CreateFolderInHeldFolder(const HeldFolder& folder, const wchar_t* name, Failure* failure);

// The attributes of the entry open as handle (with FILE_WRITE_ATTRIBUTES) set to attributes.
bool SetEntryAttributes(HANDLE handle, DWORD attributes);

// The file or empty folder <folder>\relative deleted through a handle checked as above (a
// read-only one too), opened with share. kAbsent once it is gone, deleted or never there; kLink
// leaves the link in place. False, with the failure, otherwise: ERROR_DIR_NOT_EMPTY for a folder
// that still holds something.
bool DeleteEntry(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD share, EntryFound* found,
                 Failure* failure);

// Deletes <folder>\relative as above, sharing nothing while it does: true when it is gone or was
// never there. For a run's own folders, where what cannot go is left for the next run.
bool DeleteInHeldFolder(const HeldFolder& folder, const wchar_t* relative, EntryKind kind);

// The file or empty folder at a full path deleted as DeleteEntry deletes it, sharing everything:
// its folder is looked up as any path is (a profile's desktop may be a link), only the entry itself
// must not be one. kAbsent also when its folder is not there.
bool DeleteEntryByPath(const wchar_t* path, EntryKind kind, EntryFound* found, Failure* failure);

// The file <folder>\relative renamed to newPath (a full path on the same volume) through a
// checked handle; kPlain once it is renamed.
bool RenameEntry(const HeldFolder& folder, const wchar_t* relative, const wchar_t* newPath, EntryFound* found,
                 Failure* failure);
