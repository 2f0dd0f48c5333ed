/*
 * Handles shared across the run, null until created; exit tests the font.
 */
#include "setup/app_globals.h"

HICON g_AppIcon = nullptr;
HBRUSH g_HeadingBrush = nullptr;
HFONT g_HeadingFont = nullptr;
bool g_NoBoxes = false;
