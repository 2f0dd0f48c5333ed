#pragma once
// A run's own folder held open while the run works in it: the staging folder, or the folder of a
// killed run that the next run undoes and removes. What is opened, made or deleted in it goes
// through files/entry_open.h, relative to the held handle.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"

// Holds folder and its parent open without delete sharing, so that neither can be renamed or
// replaced meanwhile (on Windows that also holds every folder above; Wine enforces it only for
// the folders held themselves). False (and nothing held) when either cannot be opened, the folder
// is a link or junction, or its name does not fit; *failure then names the call that failed.
// Let go with ReleaseHeldFolder.
bool HoldFolder(const wchar_t* folder, HeldFolder* held, Failure* failure);
