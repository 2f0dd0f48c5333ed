#pragma once
// What kind of static control a window is, for the steps that treat the template's decorative
// controls, which carry no identifier of their own.
#include <windows.h>

// The SS_ type of a static control (SS_TYPEMASK of its style); -1 for a window of another class.
LONG_PTR StaticType(HWND control);
