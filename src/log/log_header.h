#pragma once
// The first lines of every log, so that a log read on another computer says where it was made:
// the local time with its offset from UTC, the Windows version and build, whether the 32-bit
// program runs on 64-bit Windows, the account and its elevation, whether a desktop is visible.
#include <windows.h>

void LogRunEnvironment();

// True when this 32-bit process runs on 64-bit Windows, where HKLM\SOFTWARE is redirected to
// HKLM\SOFTWARE\WOW6432Node and Program Files to Program Files (x86).
bool RunsUnderWow64();
