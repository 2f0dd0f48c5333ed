// Centring a window over its parent, or over the desktop when it has none.
#include "wizard/center_window.h"

#include "wizard/wizard_geometry.h"

namespace {

LayoutRect ToLayout(const RECT& r) {
  return LayoutRect{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                    static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}

}  // namespace

void CenterWindow(HWND window) {
  HWND reference = GetParent(window);
  if (!reference) reference = GetDesktopWindow();
  RECT referenceRect{}, windowRect{}, desktopRect{};
  GetWindowRect(reference, &referenceRect);
  GetWindowRect(window, &windowRect);
  // The desktop window's own rectangle, not the work area.
  GetWindowRect(GetDesktopWindow(), &desktopRect);
  LayoutRect moved = CenterRectOver(ToLayout(windowRect), ToLayout(referenceRect), ToLayout(desktopRect));
  // No SWP_NOZORDER: the window also goes to the top of the z-order.
  SetWindowPos(window, nullptr, moved.left, moved.top, 0, 0, SWP_NOSIZE);
}
