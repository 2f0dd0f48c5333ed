#pragma once
// The wizard's turn to install: a wizard that waits for its user holds no one-run-at-a-time
// mutex, and takes it when its user starts the installation.
#include <windows.h>

// Before the worker starts from the confirmation page: true when the installation may start (the
// session's mutex taken now, or the session not managing one). False when another run is in
// progress: a box in the user's language has said so, and the wizard stays on its page.
bool TakeInstallTurn(HWND window);

// The turn given back when its user stays on the page after all: the mutex the session took is
// let go again while the wizard waits (nothing, when the session does not manage one).
void GiveBackInstallTurn(HWND window);
