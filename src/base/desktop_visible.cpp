/*
 * Tests one flag of the process's window station, whose handle is borrowed and therefore not
 * closed.
 */
#include "base/desktop_visible.h"

bool DesktopVisible() {
  HWINSTA station = GetProcessWindowStation();
  if (!station) return true;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}
