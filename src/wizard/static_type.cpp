// Telling the template's static controls apart by their type.
#include "wizard/static_type.h"

LONG_PTR StaticType(HWND control) {
  wchar_t className[16];
  if (!GetClassNameW(control, className, 16) || lstrcmpiW(className, L"Static") != 0) return -1;
  return GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
}
