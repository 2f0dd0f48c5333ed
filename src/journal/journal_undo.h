#pragma once
// The undo of a journal on disk, the same for a run whose step failed and for the next run that
// finds the journal of a run that was killed: last record first, each undo retried and then
// marked on disk, so that an undo that is itself ended half-way is taken up again by the next
// run where it stopped. Every undo can be done twice: it compares with what it finds.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"
#include "files/handle_copy.h"
#include "journal/journal_file.h"

// What an undo works in, owned by the job that undoes (the worker's run, a recovery): the record
// being undone, a registry value as it reads now, and the blocks a kept copy is put back through.
struct UndoWork {
  UndoRecord record;
  BYTE value[kValueBytesCapacity];
  CopyBlocks blocks;
};

// Undoes every record not yet marked undone, deleting each kept copy once its record is marked,
// then marks the journal undone. A record whose undo still fails when retried is logged as a
// failure of failed->step, named by its path with the last code (or, for a failure of ours
// without one, the reason in words), and the rest goes on; its kept copy stays. *failed is the
// last such failure. The number of such records.
int UndoJournalFile(const HeldFolder& staging, Journal* journal, UndoWork* work, Failure* failed);
