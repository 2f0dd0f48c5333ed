#pragma once
// Everything an installation touches, taken before and after a run so that the two can be
// compared: every file and folder below the vendor folder with its attributes and bytes, both
// shortcut files, and the uninstall key with each of its values.
#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

struct MachineSnapshot {
  std::map<std::wstring, std::pair<DWORD, std::vector<unsigned char>>> entries;  // path -> attributes, bytes
  bool keyExists = false;
  std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> values;  // name -> type, bytes

  bool operator==(const MachineSnapshot& other) const {
    return entries == other.entries && keyExists == other.keyExists && values == other.values;
  }
};

inline void SnapshotPath(const std::wstring& path, MachineSnapshot* snapshot) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    snapshot->entries[path + L"\\"] = {attributes, {}};
    for (const std::wstring& name : FolderEntries(path)) SnapshotPath(path + L"\\" + name, snapshot);
  } else {
    snapshot->entries[path] = {attributes, ReadAll(path)};
  }
}

inline MachineSnapshot TakeSnapshot(const std::vector<std::wstring>& paths, const wchar_t* uninstallKey) {
  MachineSnapshot snapshot;
  for (const std::wstring& path : paths) SnapshotPath(path, &snapshot);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    snapshot.keyExists = true;
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      DWORD nameLength = 256, type = 0, bytes = 4096;
      std::vector<BYTE> data(bytes);
      if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
      data.resize(bytes);
      snapshot.values[name] = {type, data};
    }
    RegCloseKey(key);
  }
  return snapshot;
}

// What differs, one line per path or value, for a failure message.
inline std::string SnapshotDifference(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::string out;
  auto narrow = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
  for (const auto& entry : before.entries) {
    auto found = after.entries.find(entry.first);
    if (found == after.entries.end()) {
      out += "missing " + narrow(entry.first) + "\n";
    } else if (found->second.first != entry.second.first) {
      out += "attributes of " + narrow(entry.first) + "\n";
    } else if (found->second.second != entry.second.second) {
      out += "bytes of " + narrow(entry.first) + "\n";
    }
  }
  for (const auto& entry : after.entries) {
    if (!before.entries.count(entry.first)) out += "added " + narrow(entry.first) + "\n";
  }
  if (before.keyExists != after.keyExists) out += "uninstall key existence\n";
  for (const auto& value : before.values) {
    auto found = after.values.find(value.first);
    if (found == after.values.end() || found->second != value.second) out += "value " + narrow(value.first) + "\n";
  }
  for (const auto& value : after.values) {
    if (!before.values.count(value.first)) out += "added value " + narrow(value.first) + "\n";
  }
  return out;
}
