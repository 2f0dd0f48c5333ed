#pragma once
// A fresh installation changed into one that an earlier run left and the user has used, so that
// the two can be told apart: every installed file changed (some read-only, some hidden), a file of
// the user's beside them, and values of the entry as the earlier one had them.
#include <windows.h>

#include <initializer_list>
#include <string>

#include "support/files.h"
#include "support/installed_tree.h"

struct EntryText {
  const wchar_t* name;
  const wchar_t* data;
};

// check receives the outcome of each change and what it was.
inline void ChangeLikeAnEarlierInstallation(const std::wstring& installFolder, const wchar_t* uninstallKey,
                                            std::initializer_list<EntryText> values,
                                            void (*check)(bool ok, const std::string& what)) {
  int n = 0;
  for (const std::wstring& path : InstalledFiles()) {
    std::wstring full = installFolder + L"\\" + path;
    char name[MAX_PATH * 3] = "";
    WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, name, sizeof name - 1, nullptr, nullptr);
    check(WriteAll(full, "earlier " + std::to_string(n)), std::string("change ") + name);
    SetFileAttributesW(full.c_str(), n % 3 == 0 ? FILE_ATTRIBUTE_READONLY : n % 3 == 1 ? FILE_ATTRIBUTE_HIDDEN
                                                                                      : FILE_ATTRIBUTE_NORMAL);
    ++n;
  }
  check(WriteAll(installFolder + L"\\Tallen\\notes.txt", "the user's"), "a file of the user's");
  HKEY key = nullptr;
  check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS, "open the entry");
  for (const EntryText& value : values) {
    RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data),
                   static_cast<DWORD>((wcslen(value.data) + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}
