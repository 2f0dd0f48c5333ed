// Staging from a program that carries only the first five payload resources.
#include <windows.h>
#include <gtest/gtest.h>

#include "staging_support.h"

namespace {

TEST(PartialStaging, StopsAtTheFirstMissingRowAndTheRemovalTakesWhatWasStaged) {
  std::wstring base = TempFolder() + L"staging_partial_test";
  RemoveTree(base);

  StagedPayload staged = StagePayload();
  EXPECT_NE(staged.result, kStaged);
  const std::wstring stem = base;
  base = staged.folder.path;
  EXPECT_TRUE(IsRunFolderOf(base, stem)) << std::string(base.begin(), base.end());
  // The mark, rows 0 to 4 staged and decoded; nothing for row 5 or later; nothing else.
  EXPECT_EQ(FolderEntries(base).size(), 6u);
  EXPECT_TRUE(Exists(base + L"\\run-mark"));
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(ReadAll(base + L"\\" + g_PayloadTable[row].fileName), ReadAll(OriginalOf(row, DefaultInterfaceLanguage()))) << row;
  }
  for (int row = 5; row < kPayloadCount; ++row) {
    EXPECT_FALSE(Exists(base + L"\\" + g_PayloadTable[row].fileName)) << row;
  }
  // Start-up removes a partial staging as well: no folder is left behind by a failed run.
  RemoveStagedPayload(&staged);
  EXPECT_FALSE(Exists(base));
  RemoveTree(base);
}

}  // namespace
