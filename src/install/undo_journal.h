#pragma once
// All or nothing: before the installation worker changes anything that exists it keeps it, and it
// notes everything it creates, in one fixed-capacity journal on the worker's thread. A failed
// installation undoes the journal in reverse order; a finished one discards it.
//
// Kept files go into "<staging folder>\backup\<record number>", moved there (or copied where a
// move cannot be made), and so go with the staging folder.
#include <windows.h>

// Starts an empty journal and makes the backup folder. False when the folder cannot be made.
bool BeginUndoJournal();

// A folder this run has just created; undone by removing it when it is empty.
bool NoteCreatedFolder(const wchar_t* path);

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

// Undoes every record, last first. A record whose undo fails is retried, then noted as failed,
// and the rest goes on; its backup then stays in the staging folder.
void UndoJournal();

// The installation stands: the backups are deleted.
void DiscardUndoJournal();
