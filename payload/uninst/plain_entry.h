#pragma once
// Files and folders of the installed tree, opened and deleted without following links.
//
// A link, junction or other reparse point where the tree has a file or folder is never followed:
// deleting through it would delete what it points to. Every entry is opened relative to the
// held handle of the folder that holds it (files/entry_open.h), so that a folder renamed and
// replaced by a link between a check and a deletion cannot redirect it.
#include <windows.h>

#include "files/entry_open.h"

enum class DeleteResult { kGone, kLink, kNotEmpty, kFailed };

// A folder of the tree held open without sharing deletion, so that no Windows process can rename
// it or put a link in its place while its entries are removed. Release it before deleting the
// folder itself.
struct HeldTreeFolder {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// The top of a walk, by its full path; refused when it is itself a link.
EntryState HoldTopFolder(const wchar_t* path, HeldTreeFolder* held);

// <parent>\name, opened relative to the parent's handle.
EntryState HoldFolderIn(const HeldTreeFolder& parent, const wchar_t* name, HeldTreeFolder* held);

void ReleaseTreeFolder(HeldTreeFolder* held);

// Deletes the file or empty folder <folder>\name; kGone when it was not there.
DeleteResult DeleteEntryIn(const HeldTreeFolder& folder, const wchar_t* name, EntryKind kind);

// The same for a full path: its folder is opened by path (what leads to it is not looked at),
// the entry itself relative to it.
DeleteResult DeletePlainEntry(const wchar_t* path, EntryKind kind);
