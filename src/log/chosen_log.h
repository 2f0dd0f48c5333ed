#pragma once
// The log file a command line names (/log <file>), opened so that what it is decides, not how it
// is spelled: an existing file is judged before it is emptied, a new one right after it is made.
#include <windows.h>

enum class ChosenLog {
  kOpened,           // open, empty but for its byte-order mark, and the run's log (install_log.h)
  kInInstallFolder,  // the install folder, inside it, or an installed file: left as it was
  kCannotCreate,     // it cannot be opened or written
};

// shared as for OpenInstallLog: a second process of the same run may add to it.
ChosenLog OpenChosenLog(const wchar_t* path, bool shared = false);
