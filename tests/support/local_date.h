#pragma once
// Today's local date as YYYYMMDD, as the uninstall entry's InstallDate carries it.
#include <windows.h>

#include <cwchar>
#include <string>

inline std::wstring LocalDate() {
  SYSTEMTIME today;
  GetLocalTime(&today);
  wchar_t text[16];
  swprintf(text, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  return text;
}
