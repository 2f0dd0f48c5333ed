#pragma once
// The undo of the product's own files and folders (those below Program Files) reached through
// held folders: every level from Program Files down to a record's entry is entered through the
// one above it (files/held_path.h), never through a link, so that a folder swapped for a link
// during the run (or before the next run undoes it) sends no deletion and no restored copy
// wherever it points. A level that is a link, or an entry that became one, is refused: the undo
// of that record fails with the link named (ERROR_REPARSE_POINT_ENCOUNTERED), and the rest goes on.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"
#include "files/handle_copy.h"
#include "journal/journal_file.h"

// A folder the run made, removed when empty (anything else there keeps it).
bool UndoHeldCreatedFolder(const wchar_t* top, const UndoRecord& record, Failure* failure);

// A file the run made, deleted (gone already is done).
bool UndoHeldCreatedFile(const wchar_t* top, const UndoRecord& record, Failure* failure);

// A kept file put back from the kept copy open as backup (named backupPath), with the record's
// attributes: the entry at the record's path replaced, or, when it is in use, found unchanged.
bool UndoHeldKeptFile(const wchar_t* top, const UndoRecord& record, HANDLE backup, const wchar_t* backupPath,
                      CopyBlocks* blocks, Failure* failure);

// A kept file whose copy never completed: the original there is as it was but for the
// attributes, which are set back. True when the original is there (and so nothing else is to be
// done); false, failure untouched, when nothing is there.
bool RestoreHeldAttributesIfPresent(const wchar_t* top, const UndoRecord& record);
