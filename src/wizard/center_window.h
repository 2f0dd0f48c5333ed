#pragma once
// Centring a window over its parent, or over the desktop when it has none.
#include <windows.h>

void CenterWindow(HWND window);
