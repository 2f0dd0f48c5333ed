// The platform's restart list as our runs use it: an operation of ours taken back leaves every
// other program's as it was; a journal's undo takes a new file waiting for the restart and its
// replacement back, and puts back, scheduled again, an earlier run's that it had taken over.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/held_folder.h"
#include "files/restart_operations.h"
#include "journal/journal_file.h"
#include "journal/journal_undo.h"
#include "support/files.h"
#include "support/pending_renames.h"

namespace {

// The list written as the platform keeps it, from the "|"-for-NUL form PendingRenames reads.
void WritePendingRenames(const std::wstring& text) {
  std::wstring data = text;
  for (wchar_t& c : data) c = c == L'|' ? L'\0' : c;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManagerKey(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(RestartOperations, OursTakenBackOthersKept) {
  const struct {
    const char* what;
    std::wstring before;
    const wchar_t* path;
    int forgotten;
    std::wstring after;  // empty: the value is gone
  } cases[] = {
      // Each list ends with the closing NUL of its type, as the platform writes it.
      {"a deletion of ours alone", L"\\??\\C:\\a\\ours|||", L"C:\\a\\ours", 1, L""},
      {"a rename of ours between others'",
       L"\\??\\C:\\x|\\??\\C:\\y|\\??\\C:\\a\\ours|!\\??\\C:\\a\\file|\\??\\C:\\z|||", L"C:\\A\\OURS", 1,
       L"\\??\\C:\\x|\\??\\C:\\y|\\??\\C:\\z|||"},
      {"two of ours", L"\\??\\C:\\a\\ours||\\??\\C:\\b||\\??\\C:\\a\\ours|!\\??\\C:\\a\\file||", L"C:\\a\\ours",
       2, L"\\??\\C:\\b|||"},
      {"none of ours: untouched", L"\\??\\C:\\a\\ours2||\\??\\C:\\b|\\??\\C:\\a\\ours|||", L"C:\\a\\ours", 0,
       L"\\??\\C:\\a\\ours2||\\??\\C:\\b|\\??\\C:\\a\\ours|||"},
      {"no list", L"", L"C:\\a\\ours", 0, L""},
  };
  for (const auto& c : cases) {
    ForgetPendingRenames();
    if (!c.before.empty()) WritePendingRenames(c.before);
    EXPECT_EQ(RestartOperationPending(c.path), c.forgotten != 0) << c.what;
    EXPECT_EQ(ForgetRestartOperationsOf(c.path), c.forgotten) << c.what;
    EXPECT_EQ(Narrow(PendingRenames()), Narrow(c.after)) << c.what;
    EXPECT_FALSE(RestartOperationPending(c.path)) << c.what;
  }
  ForgetPendingRenames();
}

class ReplacementUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"restart_replacement_test";
    RemoveTree(root_);
    staging_ = root_ + L"\\staging";
    target_ = root_ + L"\\install\\Lockmere.exe";
    replacement_ = target_ + kReplacementSuffix;
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(staging_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((staging_ + L"\\backup").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root_ + L"\\install").c_str(), nullptr));
    ASSERT_TRUE(WriteAll(target_, "the held program"));
    ForgetPendingRenames();
    WritePendingRenames(L"\\??\\C:\\another\\program's|||");
  }
  void TearDown() override {
    ForgetPendingRenames();
    RemoveTree(root_);
  }

  // A journal of one record for the new file beside the held one, undone.
  void Undo(DWORD kind, DWORD state) {
    HeldFolder held;
    Failure failure;
    ASSERT_TRUE(HoldFolder(staging_.c_str(), &held, &failure));
    static Journal journal;
    ASSERT_TRUE(CreateJournalFile(held, &journal, &failure));
    static UndoRecord record;
    memset(&record, 0, sizeof record);
    record.kind = kind;
    record.state = kRecordWritten;
    record.attributes = FILE_ATTRIBUTE_NORMAL;
    wcscpy_s(record.path, kPathCapacity, replacement_.c_str());
    ASSERT_TRUE(AppendJournalRecord(&journal, 0, &record, &failure));
    if (state != kRecordWritten) {
      ASSERT_TRUE(MarkJournalRecord(journal, 0, state, &failure));
    }
    static UndoWork work;
    Failure undone;
    EXPECT_EQ(UndoJournalFile(held, &journal, &work, &undone), 0);
    CloseJournalFile(&journal);
    ReleaseHeldFolder(&held, false);
  }

  std::wstring root_, staging_, target_, replacement_;
};

TEST_F(ReplacementUndo, ANewFileUndoneTakesItsReplacementBack) {
  ASSERT_TRUE(WriteAll(replacement_, "the new program"));
  Failure failure;
  ASSERT_TRUE(ScheduleReplacementAtRestart(replacement_.c_str(), target_.c_str(), &failure));
  ASSERT_TRUE(RestartOperationPending(replacement_.c_str())) << Narrow(PendingRenames());
  Undo(kUndoCreatedFile, kRecordWritten);
  EXPECT_FALSE(Exists(replacement_)) << "the new file is gone";
  EXPECT_FALSE(RestartOperationPending(replacement_.c_str())) << Narrow(PendingRenames());
  EXPECT_EQ(Narrow(PendingRenames()), "\\??\\C:\\another\\program's|||") << "another program's stays";
}

TEST_F(ReplacementUndo, AnEarlierRunsNewFilePutBackIsScheduledAgain) {
  // Taken over by the undone run: kept in its backup, its replacement taken back.
  ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\0", "the earlier run's new program"));
  Undo(kUndoKeptFile, kRecordKept);
  std::vector<unsigned char> bytes = ReadAll(replacement_);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the earlier run's new program");
  const std::wstring pending = PendingRenames();
  EXPECT_NE(pending.find(L"\\??\\" + replacement_ + L"|!\\??\\" + target_ + L"|"), std::wstring::npos)
      << Narrow(pending);
  EXPECT_NE(pending.find(L"\\??\\C:\\another\\program's||"), std::wstring::npos) << "another program's stays";
}

}  // namespace
