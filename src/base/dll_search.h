#pragma once
// Libraries come from the system folder only: a setup program is started from a download
// folder, where a planted DLL would otherwise run with the elevated rights of the setup.
#include <windows.h>

// Removes the program's folder and the current folder from the DLL search, where the platform
// allows it. Called first thing at start-up.
void RestrictDllSearchToSystem();

// Loads a system library by its full path in the system folder; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* fileName);

// Loads a library that the program's manifest names by its assembly (the common controls): the
// name goes through the activation context, which redirects it to the side-by-side copy, and any
// search is the system folder's alone. Null where it cannot be loaded, or the platform lacks
// the restricted search.
HMODULE LoadAssemblyLibrary(const wchar_t* fileName);
