#pragma once
// The product's own programs that are running: the processes whose image lies in the install
// folder, found in one snapshot of the system's processes, and asked to close the way a user
// closes them, by WM_CLOSE to their top-level windows. Windows would let the Restart Manager do
// this; its functions are not there on every platform this program runs on.
#include <windows.h>

#include "base/path_capacity.h"

constexpr int kMostRunningPrograms = 32;
constexpr size_t kCommandLineCapacity = 2048;  // a wait takes at most 64 handles

// How long a run waits for the programs it asked to close, all together, before it goes on.
constexpr DWORD kProgramCloseWaitMs = 10000;

struct RunningProgram {
  DWORD pid = 0;
  wchar_t image[kPathCapacity] = L"";
  HANDLE process = nullptr;  // for the wait on its end; null when it could not be opened for that
  int windowsAsked = 0;      // top-level windows sent WM_CLOSE
  bool ended = false;        // by the end of the wait, or ended by this run
  bool forced = false;       // ended by this run, as asked
  DWORD endError = 0;        // why it could not be ended
  // How it was started, read before it is asked to close (identity/program_start.h), for it to
  // be started again the same way.
  wchar_t commandLine[kCommandLineCapacity] = L"";  // empty when it could not be read
  wchar_t workingFolder[kPathCapacity] = L"";       // empty when it could not be read
  bool startedByThisUser = false;  // its token's user is this process's
  bool elevated = false;           // its token was elevated, as far as it could be read
  // A primary token of its own, for it to be started again with no more rights than it had; null
  // when it could not be taken.
  HANDLE token = nullptr;
};

// What a run does with the programs it finds.
enum class ProgramPolicy {
  kAsk,        // asks them to close and waits; those that stay run on
  kAskThenEnd, // the same, then ends those that did not close in time
  kLeave,      // leaves them running, not even asked
};

struct RunningPrograms {
  int count = 0;
  unsigned long searchMicroseconds = 0;  // what the search cost
  DWORD waitMs = 0;                      // the bound the wait had
  ProgramPolicy policy = ProgramPolicy::kAsk;
  RunningPrograms() = default;
  RunningPrograms(const RunningPrograms&) = delete;
  RunningPrograms& operator=(const RunningPrograms&) = delete;
  ~RunningPrograms();
  RunningProgram programs[kMostRunningPrograms];
};

// Every process but this one (and, with exceptParent, the one that started it) whose image lies
// in folder or below it (at most kMostRunningPrograms).
void FindRunningPrograms(const wchar_t* folder, bool exceptParent, RunningPrograms* found);

// found emptied for another search, the handles it held closed.
void ForgetRunningPrograms(RunningPrograms* found);

// WM_CLOSE posted to each visible top-level window of pid that no other window owns; how many.
int AskToClose(DWORD pid);

// Those found dealt with as policy says: asked to close, and waited for, all together, up to
// waitMs (one with no window is not waited for), and then, with kAskThenEnd, the rest ended; each
// program's windowsAsked, ended, forced and endError filled in.
void CloseRunningPrograms(const wchar_t* folder, bool exceptParent, DWORD waitMs, ProgramPolicy policy,
                          RunningPrograms* found);
