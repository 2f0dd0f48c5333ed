// What every road that ends with exit 0 promises about the next restart: nothing of ours waits
// for it. The platform's list (PendingFileRenameOperations) holds no operation on the temporary
// folder, where the runs' own folders lie, nor on the product's folders.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "support/files.h"

namespace e2e {
namespace {

bool UninstallerRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry)) {
    running = _wcsicmp(entry.szExeFile, L"Uninst.exe") == 0;
  }
  CloseHandle(snapshot);
  return running;
}

// The list's names, sources and targets alike, without the "\??\" and "!" the platform adds.
std::vector<std::wstring> PendingNames() {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return names;
  }
  std::vector<wchar_t> data(1 << 19);
  DWORD bytes = static_cast<DWORD>((data.size() - 2) * sizeof(wchar_t)), type = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                       &bytes) == ERROR_SUCCESS) {
    const size_t length = bytes / sizeof(wchar_t);
    for (size_t at = 0; at < length;) {
      std::wstring name(data.data() + at);
      at += name.size() + 1;
      if (!name.empty() && name[0] == L'!') name.erase(0, 1);
      if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
      if (!name.empty()) names.push_back(name);
    }
  }
  RegCloseKey(key);
  return names;
}

// Whether path is folder or lies in it, any case; folder without its trailing separator.
bool Within(const std::wstring& path, std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return path.size() >= folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == L'\\');
}

}  // namespace

void CheckNothingOfOursPending(const std::string& at) {
  // The uninstaller's working copy outlives the command it reports to by a moment.
  for (DWORD start = GetTickCount(); UninstallerRunning() && GetTickCount() - start < 30000;) Sleep(50);
  Check(!UninstallerRunning(), at + ": every uninstaller has ended");
  std::string ours;
  for (const std::wstring& name : PendingNames()) {
    if (Within(name, TempFolder()) || Within(name, VendorFolder())) ours += " \"" + Narrow(name) + "\"";
  }
  Check(ours.empty(), at + ": exit 0 leaves nothing of ours for the next restart; pending:" + ours);
}

}  // namespace e2e
