#pragma once
// The log of an unattended run (/log <file>): one line per step, each with the local time, in
// UTF-8 with a byte-order mark and CRLF line ends. Every line is written to the file as soon as
// it is made, so a run that is killed leaves what it had done. Without an open log every call is
// a no-op, so the steps log unconditionally.
#include <windows.h>

#include "base/failure.h"

// Creates or replaces the log file, or with append set adds to it (a second process of the same
// run). The file stays open until CloseInstallLog or the end of the process, and nobody else may
// write it meanwhile: another run named with the same /log cannot replace it. Only a run of two
// processes (shared set for the first, append for the second) lets its other process write it
// too. False when it cannot be opened; the run then ends. Readers that share writing read it as
// it grows; one that shares reading only is refused while it is open, as for any file held with
// write access.
bool OpenInstallLog(const wchar_t* path, bool append = false, bool shared = false);

// Takes over log, a new or emptied file open for appending (the caller has judged what it is),
// and starts it as OpenInstallLog does. False when even its first bytes cannot be written; the
// handle is then still the caller's.
bool AdoptInstallLog(HANDLE log, const wchar_t* path);

// The full path of the log this process opened last, also after it was closed; empty when it
// opened none.
const wchar_t* InstallLogPath();

// True while a log is open.
bool InstallLogOpen();

// One line: the local time, then the formatted text (printf-style, %s a wide string).
void LogLine(const wchar_t* format, ...);

// A failure: its step, the path of the call that failed and the code that call returned (a
// Windows error code, or an HRESULT, written in hex) with the system's text for it; for a failure
// of ours that has no code (a damaged file, a full journal), the reason in words. A call that
// failed without setting a code is said so in words, never as "error 0".
void LogFailure(const Failure& failure);

// The system's text for an error code (or HRESULT), without its trailing line end; empty when the
// system has none.
void SystemErrorText(DWORD error, wchar_t* text, size_t capacity);

void CloseInstallLog();
