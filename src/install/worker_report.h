#pragma once
// The installation worker's single report to the window that started it (wParam and lParam 0).
#include <windows.h>

constexpr UINT WM_INSTALL_SUCCEEDED = WM_APP + 1;  // 0x8001
constexpr UINT WM_INSTALL_FAILED = WM_APP + 2;     // 0x8002
