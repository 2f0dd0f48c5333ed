#pragma once
// The uninstaller removes the folder it was started from, which it cannot do while it runs from
// there. So the first process copies the program into a protected folder of its own (made as
// the setup program makes its staging folder) and starts that copy, which does the work.
//
// The two meet through the handles the working copy inherits: a pipe on which the working copy
// reports, the first process itself, whose end the working copy awaits before it deletes the
// installed uninstaller, and the signal of the folder's remover (folder_after_exit.h), when one
// could be started. The first process holds the installation mutex on the working copy's
// behalf and hands it over: the working copy, once it has seen the mutex held, says on the pipe
// that it waits for it, and the first process releases it to the waiting copy. A working copy
// started otherwise finds the mutex free, or held by another run that never hands it over, and
// removes nothing (1618). Then the working copy reports its outcome, which the first process
// returns as its exit code.
#include <windows.h>

#include "arguments.h"

// First process, holding the installation mutex: make the working copy, start it, hand the mutex
// over and wait for the report. The outcome reported (0, 3010, 1618 or 1603), which the working
// copy knows before this process ends; 1603 as well, after a box, when no copy could be made or it
// ended without a report, in which case an installed uninstaller it had moved aside is put back
// while the entry is still there.
DWORD RunWorkingCopy(const UninstallRequest& request, const wchar_t* installFolder, HANDLE mutex);

// Working copy: the installation mutex, handed over by the process that started it; null (and
// 1618 reported) when it is not held on this copy's behalf, or that process ended before it
// handed it over (*firstProcessEnded: then nobody waits for this copy, which ends at once).
HANDLE TakeOverInstallMutex(const UninstallRequest& request, bool* firstProcessEnded);

// Working copy: the outcome for the first process's exit code. Closes the pipe.
void ReportToFirstProcess(const UninstallRequest& request, DWORD outcome);

// Working copy: waits (for a while) until the first process has ended.
void AwaitFirstProcess(const UninstallRequest& request);

// Working copy: the protected folder it runs from.
bool WorkingCopyFolder(wchar_t* folder, size_t capacity);

// Working copy, first: the folder's mark names this copy instead of the first process, so that no
// run takes the folder for a dead run's while this copy works in it, or ends, after the first
// process has ended.
void ClaimWorkingFolder();

// Working copy, as its last act: its folder's mark deleted, so that the remover the first process
// started (or, without one, that this copy starts now) removes the folder once this copy has
// ended (folder_after_exit.h); when neither can be, its file and folder are deleted at the next
// restart, since a running program cannot delete itself.
void RemoveWorkingCopyAfterExit(const UninstallRequest& request);
