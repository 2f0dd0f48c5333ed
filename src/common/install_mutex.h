#pragma once
// One installation of the product at a time: the setup program and the uninstaller each hold
// this machine-wide mutex for their whole run, taken before anything is staged or removed, so
// that two runs never copy over or delete each other's files.
#include <windows.h>

// The mutex, owned by this process; null when another run holds it (or it cannot be made).
// Released by ReleaseInstallMutex or at the end of the process.
HANDLE AcquireInstallMutex();

void ReleaseInstallMutex(HANDLE mutex);
