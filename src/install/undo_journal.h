#pragma once
// All or nothing, also when the run is killed: before the installation worker changes anything
// that exists it keeps it, and before it creates anything it notes it, each as a record of the
// undo journal on disk in the staging folder (journal/journal_file.h), flushed before the step.
// A failed installation undoes the journal in reverse order; a finished one is flushed and
// committed; a killed one is undone by the next run (journal/dead_run_recovery.h).
//
// Kept files go into "<staging folder>\backup\<record number>", moved there (or copied where a
// move cannot be made), and so go with the staging folder.
#include <windows.h>

#include "payload/staging.h"

// Creates the journal in the staging folder and the backup folder. False when either cannot be
// made. The journal works in that folder until its undo or commit: it must stay until then.
bool BeginUndoJournal(const StagingFolder& staging);

// Creates the folder at path, noted first so that an undo removes it (when empty). False, with
// the failure noted, when it cannot be noted or created.
bool CreateJournaledFolder(const wchar_t* path);

// Before path is written: keeps the file there with its attributes, or notes that there was
// none (undone by deleting what was written). A folder there is left alone (the write will fail).
// False, with the failure noted, when it cannot be kept or the journal is full.
bool KeepFileBeforeChange(const wchar_t* path);

// Takes the file at path away, kept so that the undo brings it back. A file that cannot be taken
// away (it is open) stays where it is; that is not a failure.
bool RemoveKeptFile(const wchar_t* path);

// Before the uninstall key is written: whether it existed and, for each name, the value's type
// and bytes or that it had none. False when the key cannot be read or a value is too large.
bool KeepRegistryValues(HKEY root, const wchar_t* subkey, const wchar_t* const* names, int count);

// Undoes every record, last first, and marks the journal undone. A record whose undo fails is
// retried, then noted as failed, and the rest goes on; its backup then stays in the staging folder.
void UndoJournal();

// Before the journal is committed: every file the installation wrote, and the registry, flushed
// to the disk. False, with the failure noted, when a flush fails.
bool FlushJournaledChanges();

// The installation stands: the journal is marked committed and the backups are deleted. Does
// nothing when no journal is open.
void DiscardUndoJournal();
