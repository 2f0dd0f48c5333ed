#pragma once
// The wizard's word with its user about the product's programs that are running when the
// installation is about to start: a box names them and offers to close them and go on, to go on
// without closing them (what they hold is finished at the next restart), or to go back.
#include <windows.h>

// At the Install click, once the run's turn is taken: true when the installation may start (no
// program of the product running, or the user's answer dealt with and logged); false when the
// user chose to go back, and the wizard stays on its page.
bool SettleRunningPrograms(HWND window);
