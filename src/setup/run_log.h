#pragma once
// Where the setup program's log may go, and the log of a run that is refused before it starts.
#include <windows.h>

// True when path names a file inside the product's install folder (after the name is made full
// and long). Such a log would replace an installed file and be put back by a rollback; it is
// refused before anything is opened. Also true when the path cannot be made full.
bool LogPathInInstallFolder(const wchar_t* path);

// The log's first lines: the program, its version and command line, then where it runs.
void LogRunStart();

// For a run that ends before it installs anything with exit code exitCode: when logPath names a
// usable file and no other run of the product holds the installation mutex (whose log it could
// be), the file is written with the first lines, the reason and the exit code. Otherwise nothing.
void WriteRefusalLog(const wchar_t* logPath, const wchar_t* reason, int exitCode);
