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

// The sample file a row decodes to under the running user interface language.
inline std::wstring OriginalOf(int row, bool japanese) {
  std::wstring path = BuildPath(L"payload\\");
  if (HasVariants(row)) path += japanese ? L"1041\\" : L"1033\\";
  return path + g_PayloadTable[row].fileName;
}
