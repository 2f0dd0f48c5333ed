#include "wizard/wizard_look.h"

HICON g_AppIcon = nullptr;
HBRUSH g_HeadingBrush = nullptr;
HFONT g_HeadingFont = nullptr;
