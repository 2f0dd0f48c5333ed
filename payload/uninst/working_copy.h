#pragma once
// The uninstaller removes the folder it was started from, which it cannot do while it runs from
// there. So the first process copies the program into a protected folder of its own (made as
// the setup program makes its staging folder) and starts that copy, which does the work.
//
// The two meet through two inherited handles: a pipe on which the working copy reports its
// outcome, which the first process returns as its exit code, and the first process itself, whose
// end the working copy awaits before it deletes the installed uninstaller.
#include <windows.h>

#include "arguments.h"

// First process: make the working copy, start it and wait for its report. The outcome reported
// (0, 3010 or 1603), which the working copy knows before this process ends; 1603 as well, after
// a box, when no copy could be made or it ended without a report.
DWORD RunWorkingCopy(const UninstallRequest& request);

// Working copy: the outcome for the first process's exit code. Closes the pipe.
void ReportToFirstProcess(const UninstallRequest& request, DWORD outcome);

// Working copy: waits (for a while) until the first process has ended.
void AwaitFirstProcess(const UninstallRequest& request);

// Working copy: the protected folder it runs from.
bool WorkingCopyFolder(wchar_t* folder, size_t capacity);

// Working copy: its own file and folder deleted at the next restart, since a running program
// cannot delete itself.
void ScheduleWorkingCopyRemoval();
