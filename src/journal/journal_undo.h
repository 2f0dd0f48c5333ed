#pragma once
// The undo of a journal on disk, the same for a run whose step failed and for the next run that
// finds the journal of a run that was killed: last record first, each undo retried and then
// marked on disk, so that an undo that is itself ended half-way is taken up again by the next
// run where it stopped. Every undo can be done twice: it compares with what it finds.
#include <windows.h>

#include "files/held_folder.h"

// Called for a record whose undo still failed when retried: its path and the last error, or, for a
// failure of ours without a Windows code, the reason in words (else null).
using UndoFailureReport = void (*)(const wchar_t* path, DWORD error, const wchar_t* reason);

// Undoes every record not yet marked undone, deleting each kept copy once its record is marked,
// then marks the journal undone. A record that cannot be undone is reported and the rest goes
// on; its kept copy stays. The number of such records.
int UndoJournalFile(const HeldFolder& staging, HANDLE journal, UndoFailureReport report);
