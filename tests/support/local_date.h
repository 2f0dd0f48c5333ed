#pragma once
// Today's local date as YYYYMMDD, as the uninstall entry's InstallDate carries it.
#include <windows.h>

#include <cwchar>
#include <string>

// minutesAgo gives the date of that moment: an entry written just before midnight and read just
// after it carries the earlier day.
inline std::wstring LocalDate(int minutesAgo = 0) {
  SYSTEMTIME today;
  GetLocalTime(&today);
  if (minutesAgo > 0) {
    FILETIME now;
    SystemTimeToFileTime(&today, &now);
    ULARGE_INTEGER at;
    at.LowPart = now.dwLowDateTime;
    at.HighPart = now.dwHighDateTime;
    at.QuadPart -= static_cast<ULONGLONG>(minutesAgo) * 60 * 10000000;
    now.dwLowDateTime = at.LowPart;
    now.dwHighDateTime = at.HighPart;
    FileTimeToSystemTime(&now, &today);
  }
  wchar_t text[16];
  swprintf(text, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  return text;
}
