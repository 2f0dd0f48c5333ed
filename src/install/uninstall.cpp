#include "install/uninstall.h"

#include <stdlib.h>
#include <wchar.h>

#include "base/bounded.h"
#include "install/install_size.h"
#include "install/install_run.h"
#include "install/undo_journal.h"
#include "identity/resource_strings.h"

namespace {

constexpr size_t kCommandCapacity = 1024;

// One value of the entry: a text (UTF-16 including the terminating NUL) or a number.
struct EntryValue {
  const wchar_t* name;
  const wchar_t* text;  // null for a REG_DWORD
  DWORD number;
};

LONG SetValue(HKEY key, const EntryValue& value) {
  if (value.text) {
    DWORD bytes = static_cast<DWORD>(lstrlenW(value.text)) * sizeof(wchar_t) + sizeof(wchar_t);
    return RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text), bytes);
  }
  return RegSetValueExW(key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.number),
                        sizeof value.number);
}

// The key, or one of its values, named with the code its call returned.
bool FailEntry(InstallRun* run, const wchar_t* value, LONG status) {
  wchar_t path[kPathCapacity];
  DescribeRegistryPath(HKEY_LOCAL_MACHINE, kUninstallKeyPath, value, path, kPathCapacity);
  return FailStep(run, path, static_cast<DWORD>(status));
}

// Leading digits of the version number, and of the text after its first ".".
DWORD MajorVersion() { return static_cast<DWORD>(_wtoi(VersionNumber())); }

DWORD MinorVersion() {
  const wchar_t* dot = wcschr(VersionNumber(), L'.');
  return dot ? static_cast<DWORD>(_wtoi(dot + 1)) : 0;
}

}  // namespace

int WriteUninstallEntry(InstallRun* run, const wchar_t* installFolder, const wchar_t* uninstallerPath,
                        const wchar_t* applicationPath, DWORD totalInstalledSize) {
  // Formed first, so that a command that does not fit leaves no half-written key behind.
  wchar_t command[kCommandCapacity];
  if (!BoundedFormat(command, kCommandCapacity, L"\"%s\" \"%s\" \"%s\" \"%s\"", uninstallerPath,
                     kUninstallKeyName, g_ProductTitle, kUninstallCode)) {
    return FailEntry(run, L"UninstallString", ERROR_FILENAME_EXCED_RANGE);
  }
  wchar_t quietCommand[kCommandCapacity + 8];
  if (!BoundedFormat(quietCommand, kCommandCapacity + 8, L"%s /quiet", command)) {
    return FailEntry(run, L"QuietUninstallString", ERROR_FILENAME_EXCED_RANGE);
  }
  // The local date of the installation, as inventory tools read it.
  SYSTEMTIME today;
  GetLocalTime(&today);
  wchar_t installDate[16];
  if (!BoundedFormat(installDate, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay)) {
    return FailEntry(run, L"InstallDate", ERROR_FILENAME_EXCED_RANGE);
  }

  // In the order they are written.
  const EntryValue values[] = {
      {L"DisplayName", g_ProductTitle, 0},
      {L"UninstallString", command, 0},
      {L"InstallLocation", installFolder, 0},
      {L"DisplayVersion", kVersionLabel, 0},
      {L"Publisher", kCompanyName, 0},
      {L"DisplayIcon", applicationPath, 0},
      {L"HelpLink", kMakerWebAddress, 0},
      {L"URLInfoAbout", kMakerWebAddress, 0},
      {L"URLUpdateInfo", kMakerWebAddress, 0},
      {L"NoModify", nullptr, 1},
      {L"NoRepair", nullptr, 1},
      {L"EstimatedSize", nullptr, EstimatedSizeKiB(totalInstalledSize)},
      {L"MajorVersion", nullptr, MajorVersion()},
      {L"MinorVersion", nullptr, MinorVersion()},
      // After the fourteen, for deployment tools: the same command without a question or a box.
      {L"QuietUninstallString", quietCommand, 0},
      // The names inventory tools read for the version and the date.
      {L"VersionMajor", nullptr, MajorVersion()},
      {L"VersionMinor", nullptr, MinorVersion()},
      {L"InstallDate", installDate, 0},
  };
  constexpr int kValueCount = sizeof values / sizeof values[0];

  // Kept before the first write, so that a failure after it restores the entry exactly.
  const wchar_t* names[kValueCount];
  for (int i = 0; i < kValueCount; ++i) names[i] = values[i].name;
  if (!KeepRegistryValues(run, HKEY_LOCAL_MACHINE, kUninstallKeyPath, names, kValueCount)) return 0;

  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return FailEntry(run, nullptr, status);
  // The first value that cannot be written fails the step; the undo journal then puts back each
  // value as it was kept above (or deletes the key this run created), so no half entry stays.
  for (const EntryValue& value : values) {
    status = SetValue(key, value);
    if (status != ERROR_SUCCESS) {
      RegCloseKey(key);
      return FailEntry(run, value.name, status);
    }
  }
  status = RegCloseKey(key);
  if (status != ERROR_SUCCESS) return FailEntry(run, nullptr, status);
  return 1;
}
