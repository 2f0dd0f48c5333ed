#pragma once
// Helpers shared by the staging tests.
#include <windows.h>

#include <string>
#include <vector>

#include "payload/payload_table.h"
#include "payload/staging.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

// The sample file a row decodes to under the given user interface language.
inline std::wstring OriginalOf(int row, const InterfaceLanguage& ui) {
  std::wstring path = BuildPath(L"payload\\");
  if (HasVariants(row)) path += std::wstring(ui.folder) + L"\\";
  return path + g_PayloadTable[row].fileName;
}

// Whether folder is <stem>.<eight hex digits>: a staging folder's name, never the plain stem.
inline bool IsRunFolderOf(const std::wstring& folder, const std::wstring& stem) {
  if (folder.size() != stem.size() + 9 || folder.compare(0, stem.size() + 1, stem + L".") != 0) return false;
  for (size_t i = stem.size() + 1; i < folder.size(); ++i) {
    if (!iswxdigit(folder[i])) return false;
  }
  return true;
}
