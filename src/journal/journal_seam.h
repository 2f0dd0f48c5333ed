#pragma once
// Where a test build can stop a run: the moments of the undo journal at which a kill or a power
// cut is tried. The product's own build does nothing at any of them (journal_seam.cpp); a test
// program links a version of its own in its place.
enum JournalMoment {
  kMomentRecord,      // record index is about to be written
  kMomentStep,        // record index is on disk; its step has not started
  kMomentTorn,        // only the first sector of record index was written, unflushed (a power cut)
  kMomentKept,        // the kept copy of record index is on disk and marked; the original is as it was
  kMomentUndo,        // the undo of record index is about to start
  kMomentUndoMark,    // record index is undone; its mark is not yet written
  kMomentCommit,      // the installed files are flushed; the journal is not yet marked committed
  kMomentCommitted,   // the journal is marked committed; its kept copies and the staging folder are still there
};

enum JournalSeamAction {
  kSeamGoOn,
  kSeamTearRecord,  // at kMomentRecord: write the record in part, unflushed, then kMomentTorn
};

JournalSeamAction AtJournalMoment(JournalMoment moment, int index);
