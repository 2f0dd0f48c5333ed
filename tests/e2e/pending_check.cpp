// What every road that ends with exit 0 promises about the next restart: nothing of ours waits
// for it. The platform's list (PendingFileRenameOperations) holds no operation on the temporary
// folder, where the runs' own folders lie, nor on the product's folders.
#include <windows.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "support/files.h"
#include "support/pending_renames.h"

namespace e2e {
namespace {

// The list's names, sources and targets alike, without the "\??\" and "!" the platform adds.
std::vector<std::wstring> PendingNames() {
  std::vector<std::wstring> names;
  const std::wstring list = PendingRenames();
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find(L'|', at);
    if (end == std::wstring::npos) end = list.size();
    std::wstring name = list.substr(at, end - at);
    at = end + 1;
    if (!name.empty() && name[0] == L'!') name.erase(0, 1);
    if (name.rfind(L"\\??\\", 0) == 0) name.erase(0, 4);
    if (!name.empty()) names.push_back(name);
  }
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
  AwaitNoUninstaller();
  std::string ours;
  for (const std::wstring& name : PendingNames()) {
    if (Within(name, TempFolder()) || Within(name, VendorFolder())) ours += " \"" + Narrow(name) + "\"";
  }
  Check(ours.empty(), at + ": exit 0 leaves nothing of ours for the next restart; pending:" + ours);
}

}  // namespace e2e
