#pragma once
// Copies the bytes of an open file into a new file, so that what is copied is the file that was
// checked when it was opened, not whatever its name points to a moment later.
#include <windows.h>

// destination is created or truncated with normal attributes; with flush set, its bytes are on
// the disk when this returns. False on any failure, with the platform's error code set and, when
// given, *sourceFailed telling whether reading the source or writing the destination failed; a
// partly written destination stays for the caller to handle.
bool CopyFromHandle(HANDLE source, const wchar_t* destination, bool* sourceFailed = nullptr, bool flush = false);

// True when the file at path holds exactly the bytes of source (read from its start).
bool SameBytes(HANDLE source, const wchar_t* path);
