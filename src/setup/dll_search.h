#pragma once
// Libraries come from the system folder only: a setup program is started from a download
// folder, where a planted DLL would otherwise run with the elevated rights of the setup.
#include <windows.h>

// Removes the program's folder and the current folder from the DLL search, where the platform
// allows it. Called first thing at start-up.
void RestrictDllSearchToSystem();

// Loads a system library by its full path in the system folder; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);
