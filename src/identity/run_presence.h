#pragma once
// Which of the product's folders in the temporary folder belong to a run that is still alive.
// A wizard waiting for its user does not hold the one-run-at-a-time mutex, so another run may
// recover dead runs meanwhile; it must leave the waiting run's staging folder alone. A run
// announces itself by a named object of its folder's name, which the system takes away when the
// process ends, however it ends.
#include <windows.h>

// The announcement for the folder at path (its last name), held until the run closes it or ends;
// null when it cannot be made (the run then keeps the mutex throughout).
HANDLE AnnounceLiveRun(const wchar_t* folder);

// Whether a live run announced the folder at path.
bool LiveRunOwns(const wchar_t* folder);
