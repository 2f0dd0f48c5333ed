#pragma once
// Whether anybody can see this process's windows. Deployment engines run installers on a window
// station no person sees (session 0, as a service); a box shown there waits for ever.
#include <windows.h>

// True when the process's window station has WSF_VISIBLE; also true when the station cannot be
// asked, so that a failed query never hides the wizard from a person at the screen.
bool DesktopVisible();
