#pragma once
// One installation's own state on the thread that runs it, owned by RunInstallation
// (install/worker.h) from its first step to its report: the step it is in, where its failures go,
// its undo journal (install/undo_journal.h), and what its copies and its undo work in. A failed
// step becomes the run's failure value here, logged where it happens.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"
#include "identity/running_programs.h"
#include "journal/journal_file.h"
#include "journal/journal_undo.h"

// What an installation says about itself when it has ended: the failure page names a link from
// it, the tests read it.
struct InstallOutcome {
  Failure failure;       // the step that ended the installation
  Failure undoFailure;   // the last undo step that failed even when retried
  int undoFailures = 0;  // how many did
  int atRestart = 0;     // files held by another program, replaced at the next restart
};

// The undo journal of the run, open between BeginUndoJournal and its undo or commit.
struct RunJournal {
  const HeldFolder* staging = nullptr;  // the staging folder the journal and the kept copies are in
  Journal disk;                         // the journal file itself
  int recordCount = 0;
  UndoRecord record;  // the record being made or read
};

// What a run may leave to the next restart, as whoever starts it decided.
struct RestartChoices {
  bool replaceHeld = false;  // a file held open by another program is replaced at the restart
  // The product's programs found running, with what became of them: the images of those the run
  // leaves running as it was asked (ProgramPolicy::kLeave) stay untouched and are replaced at the
  // restart. Null: none.
  const RunningPrograms* programs = nullptr;
};

struct InstallRun {
  const wchar_t* step = L"install";    // what failures from here on belong to, for the log
  InstallOutcome* outcome = nullptr;   // where the run's failures go
  RunJournal journal;
  UndoWork work;                       // the blocks of the run's copies, and what its undo works in
  // The top of every walk to the product's files (files/held_write.h): everything the run makes,
  // replaces or moves away below it is reached through held folders. Empty: by path.
  wchar_t programFiles[kLongPathCapacity] = L"";
  RestartChoices restart;              // what may be left to the next restart
};

// Names the step that failures from here on belong to.
void BeginStep(InstallRun* run, const wchar_t* step);

// Notes the failure of the current step as the run's (and logs it) and returns false, so that a
// step can end with `return FailStep(...)`: the path of the call that failed and its code, or
// ERROR_SUCCESS and the reason in words (a constant text) for a failure of ours that has no code.
bool FailStep(InstallRun* run, const wchar_t* path, DWORD error, const wchar_t* reason = nullptr);
// The same for a failure a lower layer filled in: its path and code as they are.
bool FailStep(InstallRun* run, const Failure& failure);

// "HKEY_LOCAL_MACHINE\<subkey>", and "\<value>" after it when a value is named: how a registry
// call's path is named in a failure. Cut short when longer, as a failure's path is.
void DescribeRegistryPath(HKEY root, const wchar_t* subkey, const wchar_t* value, wchar_t* path, size_t capacity);
