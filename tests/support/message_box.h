#pragma once
// What a message box window shows, read from its child controls (own process or another's).
#include <windows.h>

#include <string>
#include <vector>

struct BoxControls {
  int visibleButtons = 0;
  std::vector<HICON> icons;         // held by icon controls; a box always has one, empty unless asked for
  std::vector<std::wstring> texts;  // of every static control
};

inline BoxControls ScanBoxControls(HWND box) {
  BoxControls found;
  wchar_t cls[64];
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child)) ++found.visibleButtons;
    if (_wcsicmp(cls, L"Static") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
      if (icon) found.icons.push_back(icon);
    }
    wchar_t text[4096];  // a box may name a long path
    GetWindowTextW(child, text, 4096);
    found.texts.push_back(text);
  }
  return found;
}
