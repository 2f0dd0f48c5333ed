#pragma once
// Registration in the platform's list of installed programs.
#include <windows.h>

// 1 when the key was created or opened (whatever became of the single values), 0 otherwise.
int WriteUninstallEntry(const wchar_t* installFolder, const wchar_t* uninstallerPath,
                        const wchar_t* applicationPath, DWORD totalInstalledSize);
