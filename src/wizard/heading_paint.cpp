// The heading's colours, following a high-contrast theme.
#include "wizard/heading_paint.h"

#include "setup/app_globals.h"

HighContrastQuery g_QueryHighContrast = IsHighContrastOn;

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
