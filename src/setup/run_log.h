#pragma once
// Where the setup program's log may go, and the log of a run that is refused before it starts.
#include <windows.h>

// True when path names a file inside the product's install folder: after the name is made full
// and long, or by what it opens (log/log_target.h), however it is spelled. Such a log would
// replace an installed file and be put back by a rollback; it is refused before anything is
// written. Also true when the path cannot be made full.
bool LogPathInInstallFolder(const wchar_t* path);

// Opens the run's log: the /log file when logPath names one (false when it cannot be created or
// lies in the install folder after all), else the run's own log in the temporary folder
// (log/default_log.h), without which the run goes on: true.
bool OpenSetupLog(const wchar_t* logPath);

// The log's first lines: the program, its version and command line, then where it runs.
void LogRunStart();

// For a run that ends before it installs anything with exit code exitCode: when logPath names a
// usable file and no other run of the product holds the installation mutex (whose log it could
// be), the file is written with the first lines, the reason and the exit code; without a /log
// file, the run's own log in the temporary folder is. Otherwise nothing.
void WriteRefusalLog(const wchar_t* logPath, const wchar_t* reason, int exitCode);
