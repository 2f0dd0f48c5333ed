// The heading's colours, following a high-contrast theme.
#include "wizard/heading_paint.h"

#include "wizard/wizard_look.h"
#include "wizard/static_type.h"

HighContrastQuery g_QueryHighContrast = IsHighContrastOn;

namespace {

WNDPROC g_BandProc = nullptr;

LRESULT CALLBACK BandProc(HWND band, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_PAINT || message == WM_ERASEBKGND) && g_QueryHighContrast()) {
    if (message == WM_ERASEBKGND) return 1;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(band, &paint);
    RECT client;
    GetClientRect(band, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    EndPaint(band, &paint);
    return 0;
  }
  return CallWindowProcW(g_BandProc, band, message, wParam, lParam);
}

BOOL CALLBACK SubclassBand(HWND control, LPARAM) {
  if (StaticType(control) != SS_WHITERECT) return TRUE;
  WNDPROC previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BandProc)));
  if (previous && previous != BandProc) g_BandProc = previous;
  return TRUE;
}

}  // namespace

bool IsHighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

HBRUSH PaintHeading(HDC dc) {
  if (!g_QueryHighContrast()) return g_HeadingBrush;
  // The theme's text colour on the theme's window colour: on the fixed white brush a light text
  // colour of a dark theme would vanish.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  return GetSysColorBrush(COLOR_WINDOW);
}

void FollowHighContrastOnBand(HWND window) { EnumChildWindows(window, SubclassBand, 0); }
