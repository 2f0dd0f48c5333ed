#pragma once
// The colours of the heading on its band: the fixed white brush as authored, or the theme's
// window colours while a high-contrast theme is on, so that the heading stays readable in it.
#include <windows.h>

using HighContrastQuery = bool (*)();
// SPI_GETHIGHCONTRAST reports HCF_HIGHCONTRASTON.
bool IsHighContrastOn();
// Asked on every paint, so that a theme switched while the wizard runs is followed. Tests put
// another query here where the platform cannot switch the theme on.
extern HighContrastQuery g_QueryHighContrast;

// The answer to WM_CTLCOLORSTATIC for IDC_TITLE. Without high contrast the device context is
// left as it is and the white brush returned; with it, the text and background colours and the
// brush are the system's window colours.
HBRUSH PaintHeading(HDC dc);

// The band behind the heading paints itself in the window colour while high contrast is on, as
// the heading does, whatever colour the platform gives a white-rectangle static then.
void FollowHighContrastOnBand(HWND window);
