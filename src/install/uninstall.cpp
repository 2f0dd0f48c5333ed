#include "install/uninstall.h"

#include <stdlib.h>
#include <wchar.h>

#include "common/bounded.h"
#include "install/install_size.h"
#include "setup/identity.h"

namespace {

constexpr size_t kCommandCapacity = 1024;

// UTF-16 including the terminating NUL.
void SetText(HKEY key, const wchar_t* name, const wchar_t* text) {
  DWORD bytes = static_cast<DWORD>(lstrlenW(text)) * sizeof(wchar_t) + sizeof(wchar_t);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

void SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Leading digits of the version number, and of the text after its first ".".
DWORD MajorVersion() { return static_cast<DWORD>(_wtoi(VersionNumber())); }

DWORD MinorVersion() {
  const wchar_t* dot = wcschr(VersionNumber(), L'.');
  return dot ? static_cast<DWORD>(_wtoi(dot + 1)) : 0;
}

}  // namespace

int WriteUninstallEntry(const wchar_t* installFolder, const wchar_t* uninstallerPath,
                        const wchar_t* applicationPath, DWORD totalInstalledSize) {
  // Formed first, so that a command that does not fit leaves no half-written key behind.
  wchar_t command[kCommandCapacity];
  if (!BoundedFormat(command, kCommandCapacity, L"\"%s\" \"%s\" \"%s\" \"%s\"", uninstallerPath,
                     kUninstallKeyName, g_ProductTitle, kUninstallCode)) {
    return 0;
  }

  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return 0;
  }

  SetText(key, L"DisplayName", g_ProductTitle);
  SetText(key, L"UninstallString", command);
  SetText(key, L"InstallLocation", installFolder);
  SetText(key, L"DisplayVersion", kVersionLabel);
  SetText(key, L"Publisher", kCompanyName);
  SetText(key, L"DisplayIcon", applicationPath);
  SetText(key, L"HelpLink", kMakerWebAddress);
  SetText(key, L"URLInfoAbout", kMakerWebAddress);
  SetText(key, L"URLUpdateInfo", kMakerWebAddress);
  SetNumber(key, L"NoModify", 1);
  SetNumber(key, L"NoRepair", 1);
  SetNumber(key, L"EstimatedSize", EstimatedSizeKiB(totalInstalledSize));
  SetNumber(key, L"MajorVersion", MajorVersion());
  SetNumber(key, L"MinorVersion", MinorVersion());
  // For deployment tools: the same command without a question or a box.
  wchar_t quietCommand[kCommandCapacity + 8];
  if (BoundedFormat(quietCommand, kCommandCapacity + 8, L"%s /quiet", command)) {
    SetText(key, L"QuietUninstallString", quietCommand);
  }

  RegCloseKey(key);
  return 1;
}
