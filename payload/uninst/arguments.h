#pragma once
// The uninstaller's command line.
//
// The setup program registers the command
//   "<install folder>\Uninst.exe" "<uninstall key name>" "<product title>" "<product code + version>"
// and the key name, the title and the code are all the uninstaller is told. Each of them ends up
// in a registry path or a file name, so each is checked before it is used anywhere. The working
// copy (see working_copy.h) is started with "/continue <pipe> <process>", and "/remover <pipe>"
// when its folder's remover was started, before the three.
// After the three, deployment tools may add "/quiet" (no question, no box; "/passive" is taken
// as the same), "/norestart"
// (accepted: nothing here restarts the computer), "/log <file>", and, as the setup program takes
// them, "/forcecloseapplications" or "/nocloseapplications" (not both), in any order,
// case-insensitive, with "/" or "-"; /quiet and /norestart may come twice, /log only once.
#include <windows.h>

#include "base/path_capacity.h"

constexpr size_t kKeyNameCapacity = 256;  // the registry's limit for one key name, NUL included
constexpr size_t kTitleCapacity = 64;     // the setup program's title buffer
constexpr size_t kCodeCapacity = 64;

enum class UninstallRole {
  kRefused,        // anything but the forms below
  kFirst,          // the registered command: ask, then hand over to a working copy
  kWorkingCopy,    // the working copy started by the first process
};

struct UninstallRequest {
  wchar_t keyName[kKeyNameCapacity];
  wchar_t title[kTitleCapacity];
  wchar_t code[kCodeCapacity];
  HANDLE reportPipe;      // working copy only: where its outcome goes
  HANDLE firstProcess;    // working copy only: the process that started it
  HANDLE folderRemover;   // working copy only, when given: the signal of its folder's remover
  bool quiet;             // /quiet
  bool noRestart;         // /norestart
  bool forceClose;        // /forcecloseapplications: the product's programs that do not close are ended
  bool noClose;           // /nocloseapplications: they are left running
  wchar_t logPath[kPathCapacity];  // /log <file>; empty without it (refused: the first one given, if any)
};

// True for a key name that is "VELTO_" + code exactly and names one key (no separator).
bool IsAcceptedKeyName(const wchar_t* keyName, const wchar_t* code);

// True for a title usable as a file name: no path or wildcard characters, no control
// characters, not "." or "..", no trailing dot or blank (the file system would drop them).
bool IsAcceptedTitle(const wchar_t* title);

// argv as CommandLineToArgvW gives it (argv[0] is the program). Fills request for the roles
// other than kRefused; for kRefused only quiet and logPath.
UninstallRole ParseUninstallArguments(int argc, wchar_t** argv, UninstallRequest* request);
