#pragma once
// The payload rows and the installed tree as the tests know them: read from the header that the
// build writes from payload/payload.list and payload/layout.list, the lists the programs use.
// The tree is worked out here from the list's rules (every file copied to the root, then the
// layout's copies, a moved file's root copy deleted), independently of the program's own code.
#include <string>
#include <vector>

#include "payload_list.h"

struct PayloadRow {
  const wchar_t* resourceName;
  const wchar_t* fileName;
  bool variants;  // a variant in each interface language (res/languages.list)
  int role;       // QUILLON_ROLE_NONE, QUILLON_ROLE_APPLICATION or QUILLON_ROLE_UNINSTALLER
};

struct LayoutCopy {
  std::wstring folder;  // relative to the install folder
  std::wstring name;
  bool moved;
};

inline const std::vector<PayloadRow>& PayloadRows() {
#define QUILLON_TEST_ROW(resourceName, fileName, variants, role) PayloadRow{resourceName, fileName, variants != 0, role},
  static const std::vector<PayloadRow> rows = {QUILLON_PAYLOAD_ROWS(QUILLON_TEST_ROW)};
#undef QUILLON_TEST_ROW
  return rows;
}

inline bool HasVariants(int row) { return PayloadRows()[row].variants; }

inline const std::vector<LayoutCopy>& LayoutCopies() {
#define QUILLON_TEST_STEP(folder, name, moved) LayoutCopy{folder, name, moved != 0},
  static const std::vector<LayoutCopy> steps = {QUILLON_LAYOUT_STEPS(QUILLON_TEST_STEP)};
#undef QUILLON_TEST_STEP
  return steps;
}

// The layout's folders, each after its parent.
inline const std::vector<std::wstring>& LayoutFolders() {
#define QUILLON_TEST_FOLDER(folder) std::wstring(folder),
  static const std::vector<std::wstring> folders = {QUILLON_LAYOUT_FOLDERS(QUILLON_TEST_FOLDER)};
#undef QUILLON_TEST_FOLDER
  return folders;
}

// The files of one installed folder ("" for the install folder's root), in list order.
inline std::vector<std::wstring> InstalledFilesIn(const std::wstring& folder) {
  std::vector<std::wstring> files;
  if (folder.empty()) {
    for (const PayloadRow& row : PayloadRows()) {
      bool moved = false;
      for (const LayoutCopy& copy : LayoutCopies()) moved = moved || (copy.moved && copy.name == row.fileName);
      if (!moved) files.push_back(row.fileName);
    }
  } else {
    for (const LayoutCopy& copy : LayoutCopies()) {
      if (copy.folder == folder) files.push_back(copy.name);
    }
  }
  return files;
}

// The files that stay in the install folder's root.
inline std::vector<std::wstring> InstalledRootFiles() { return InstalledFilesIn(L""); }

// Every installed file, relative to the install folder: the root's, then each folder's.
inline std::vector<std::wstring> InstalledFiles() {
  std::vector<std::wstring> files = InstalledRootFiles();
  for (const std::wstring& folder : LayoutFolders()) {
    for (const std::wstring& name : InstalledFilesIn(folder)) files.push_back(folder + L"\\" + name);
  }
  return files;
}
