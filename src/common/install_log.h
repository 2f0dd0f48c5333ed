#pragma once
// The log of an unattended run (/log <file>): one line per step, each with the local time, in
// UTF-8 with a byte-order mark and CRLF line ends. Every line is written to the file as soon as
// it is made, so a run that is killed leaves what it had done. Without an open log every call is
// a no-op, so the steps log unconditionally.
#include <windows.h>

// Creates or replaces the log file, or with append set adds to it (a second process of the same
// run). The file stays open until CloseInstallLog or the end of the process, and nobody else may
// write it meanwhile: another run named with the same /log cannot replace it. Only a run of two
// processes (shared set for the first, append for the second) lets its other process write it
// too. False when it cannot be opened; the run then ends.
bool OpenInstallLog(const wchar_t* path, bool append = false, bool shared = false);

// True while a log is open.
bool InstallLogOpen();

// One line: the local time, then the formatted text (printf-style, %s a wide string).
void LogLine(const wchar_t* format, ...);

// A failed step: its name, the path it worked on and the Windows error code with the system's
// text for it.
void LogFailure(const wchar_t* step, const wchar_t* path, DWORD error);

void CloseInstallLog();
