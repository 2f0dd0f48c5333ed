#pragma once
// One installation of the product at a time: the setup program and the uninstaller each hold
// this machine-wide mutex while they stage and change the machine, taken before anything is
// staged or removed, so that two runs never copy over or delete each other's files. A wizard
// that waits for its user lets it go meanwhile and takes it again to install.
#include <windows.h>

// The mutex, owned by this process; null when another run holds it (or it cannot be made).
// Released by ReleaseInstallMutex or at the end of the process.
HANDLE AcquireInstallMutex();

void ReleaseInstallMutex(HANDLE mutex);

// True while some run holds the mutex (this probe takes it for no longer than it looks).
bool InstallMutexHeld();

// The mutex, once the run that holds it hands it over by releasing it: waits up to timeoutMs.
// Null when it was not released meanwhile.
HANDLE AwaitInstallMutex(DWORD timeoutMs);

// The mutex, once the run that holds it, process, hands it over by releasing it: waits up to
// timeoutMs. Null when it was not released meanwhile, or process ended first, or ended holding it
// (abandoned: it is given up again at once, as nothing was handed over).
HANDLE AwaitInstallMutexFrom(HANDLE process, DWORD timeoutMs);
