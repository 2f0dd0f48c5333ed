#pragma once
// The platform's list of files to delete or rename at the next restart
// (PendingFileRenameOperations), which MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT writes. A test
// prefix is never restarted, so the tests read the list and forget it themselves.
#include <windows.h>

#include <string>
#include <vector>

inline const wchar_t* SessionManagerKey() { return L"SYSTEM\\CurrentControlSet\\Control\\Session Manager"; }

// The list as one text, every NUL written as "|": a scheduled deletion of P reads "\??\P||".
inline std::wstring PendingRenames() {
  std::wstring all;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManagerKey(), 0, KEY_READ, &key) != ERROR_SUCCESS) return all;
  // Sized by the value itself, so that a long list is never read as none.
  DWORD bytes = 0, type = 0;
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &bytes);
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &bytes) == ERROR_SUCCESS) {
    for (DWORD i = 0; i < bytes / sizeof(wchar_t); ++i) all += data[i] ? data[i] : L'|';
  }
  RegCloseKey(key);
  return all;
}

inline void ForgetPendingRenames() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManagerKey(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
    RegCloseKey(key);
  }
}
