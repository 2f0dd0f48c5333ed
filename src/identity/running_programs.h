#pragma once
// The product's own programs that are running: the processes whose image lies in the install
// folder, found in one snapshot of the system's processes, and asked to close the way a user
// closes them, by WM_CLOSE to their top-level windows. Windows would let the Restart Manager do
// this; its functions are not there on every platform this program runs on.
#include <windows.h>

#include "base/path_capacity.h"

constexpr int kMostRunningPrograms = 32;  // a wait takes at most 64 handles

struct RunningProgram {
  DWORD pid = 0;
  wchar_t image[kPathCapacity] = L"";
  HANDLE process = nullptr;  // for the wait on its end; null when it could not be opened for that
};

struct RunningPrograms {
  int count = 0;
  RunningProgram programs[kMostRunningPrograms];
};

// Every process but this one whose image lies in folder or below it (at most
// kMostRunningPrograms). Release the handles with ReleaseRunningPrograms.
void FindRunningPrograms(const wchar_t* folder, RunningPrograms* found);

// WM_CLOSE posted to each visible top-level window of pid that no other window owns; how many.
int AskToClose(DWORD pid);

// Whether the program has ended.
bool ProgramEnded(const RunningProgram& program);

void ReleaseRunningPrograms(RunningPrograms* found);
