#pragma once
// A file that another program holds open without sharing writing cannot be replaced while it
// runs: the new file is written beside it under a name of our own and put in its place by the
// platform at the next restart. The new file is journaled like any file the run creates, so that
// an undo takes it and its scheduled replacement back.
#include <windows.h>

#include "install/install_run.h"

// Before destination is written: an earlier run's new file still waiting beside it is taken away,
// kept (an undo puts it back and schedules it again), and its replacement taken back; this run
// writes destination itself. False, with the failure noted, when it cannot be kept.
bool TakeOverEarlierReplacement(InstallRun* run, const wchar_t* destination);

// After writing destination failed with written: when the run may finish at the restart and
// destination is held by another program, the bytes of source (from its start) are written
// beside it and scheduled to replace it, and the run counts one more file for the restart.
// Otherwise, or when that fails, the failure is the step's. False with the failure noted.
bool ReplaceHeldAtRestart(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                          const Failure& written);
