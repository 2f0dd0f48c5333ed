#pragma once
// What earlier runs left in the platform's list for the next restart and later runs made moot
// (the folder they were to delete removed already, the new file they were to put in place taken
// over), taken back after the recovery of killed runs, and logged.
#include <windows.h>

// Called where RecoverDeadRuns is, right after it, with the same uninstaller file name.
void TakeBackMootRestartOperations(const wchar_t* uninstallerFileName);
