#pragma once
// The system's text for a Windows error as a failure line or box gives it after the code: without
// its trailing line end and blanks. The tests' own reading, not the programs'.
#include <windows.h>

#include <string>

inline std::wstring SystemText(DWORD error) {
  wchar_t text[512] = L"";
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  return std::wstring(text, length);
}
