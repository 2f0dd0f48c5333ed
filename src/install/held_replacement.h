#pragma once
// A file that another program holds open without sharing writing cannot be replaced while it
// runs: the new file is written beside it under a name of our own and put in its place by the
// platform at the next restart. The new file is journaled like any file the run creates, so that
// an undo takes it and its scheduled replacement back. The image of a program the run leaves
// running as it was asked goes the same way, untouched until the restart.
#include <windows.h>

#include "install/install_run.h"

// Writes the bytes of source over destination (with write, which fails naming the path it could not
// open or write). destination is kept first, and an earlier run's new file beside it taken over.
// What the run may leave to the restart is written beside destination instead and scheduled to
// replace it then, the run counting one more file for the restart: the image of a program the run
// leaves running as it was asked, never kept nor written; and, when restart.replaceHeld allows it,
// a destination that another program holds open. False, with the failure noted, otherwise.
using WriteFromHandle = bool (*)(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                                 Failure* failure);
bool WriteOrReplaceAtRestart(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                             WriteFromHandle write);
