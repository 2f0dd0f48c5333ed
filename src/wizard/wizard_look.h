#pragma once
// Objects that live for the whole run, created by start-up and the wizard's initialisation.
#include <windows.h>

extern HICON g_AppIcon;       // icon group 102; shared, never released
extern HBRUSH g_HeadingBrush; // white; the heading's background
extern HFONT g_HeadingFont;   // bold heading font, created by the wizard; deleted by start-up
