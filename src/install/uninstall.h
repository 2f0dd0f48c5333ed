#pragma once
// Registration in the platform's list of installed programs.
#include <windows.h>

// 1 when the key and every value were written, 0 at the first failure, which is noted (and
// logged) with the key or value and the code its call returned; the values were kept in the undo
// journal before the first write.
struct InstallRun;

int WriteUninstallEntry(InstallRun* run, const wchar_t* installFolder, const wchar_t* uninstallerPath,
                        const wchar_t* applicationPath, DWORD totalInstalledSize);
