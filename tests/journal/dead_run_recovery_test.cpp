// The recovery of killed runs' folders in the temporary folder: which names are looked at, an
// unfinished journal undone, finished and journal-less folders removed, links and other names
// never touched, a working folder still in use scheduled for the restart.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/dead_run_recovery.h"
#include "log/install_log.h"
#include "journal/journal_file.h"
#include "files/held_folder.h"
#include "support/files.h"
#include "support/links.h"
#include "support/pending_renames.h"

namespace {

struct NameCase {
  const wchar_t* name;
  bool matches;
};

TEST(RunFolderNames, TheStemAndItsEightHexDigitVariantsOnly) {
  const NameCase cases[] = {
      {L"Quillon_Setup", true},           {L"quillon_setup", true},          {L"Quillon_Setup.0123abcd", true},
      {L"Quillon_Setup.0123ABCD", true},  {L"Quillon_Setup.0123abc", false}, {L"Quillon_Setup.0123abcde", false},
      {L"Quillon_Setup.0123abcg", false}, {L"Quillon_Setupx", false},        {L"Quillon_Setup_NoLicence", false},
      {L"Quillon_Setup-0123abcd", false}, {L"Quillon", false},               {L"Quillon_Setup.", false},
      {L"Quillon_Setup.\xFF10\xFF11\xFF12\xFF13\xFF14\xFF15\xFF16\xFF17", false},  // full-width digits
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(IsRunFolderName(c.name, L"Quillon_Setup"), c.matches) << std::string(c.name, c.name + wcslen(c.name));
  }
}

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = TempFolder() + L"recovery-test-target";
    staging_ = TempFolder() + L"Quillon_Setup.0000beef";
    log_ = TempFolder() + L"recovery-test.log";
    RemoveTree(target_);
    RemoveTree(staging_);
    ASSERT_TRUE(CreateDirectoryW(target_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(staging_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((staging_ + L"\\backup").c_str(), nullptr));
  }
  void TearDown() override {
    CloseInstallLog();
    RemoveTree(target_);
    RemoveTree(staging_);
    DeleteFileW(log_.c_str());
  }

  // What a run killed after three steps leaves: it created target\made, replaced target\kept.txt
  // (read-only, kept as backup\1) and created target\created.txt; the journal in the given state.
  void LeaveAKilledRun(DWORD journalState) {
    ASSERT_TRUE(CreateDirectoryW((target_ + L"\\made").c_str(), nullptr));
    ASSERT_TRUE(WriteAll(target_ + L"\\kept.txt", "new bytes"));
    ASSERT_TRUE(WriteAll(target_ + L"\\created.txt", "new file"));
    ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\1", "earlier bytes"));
    ASSERT_TRUE(WriteAll(staging_ + L"\\Lockmere.exe", "a staged file"));
    HeldFolder held;
    Failure failure;
    ASSERT_TRUE(HoldFolder(staging_.c_str(), &held, &failure));
    static Journal journal;
    ASSERT_TRUE(CreateJournalFile(held, &journal, &failure));
    struct Step {
      DWORD kind;
      std::wstring path;
      DWORD state;
    };
    const Step steps[] = {{kUndoCreatedFolder, target_ + L"\\made", kRecordWritten},
                          {kUndoKeptFile, target_ + L"\\kept.txt", kRecordKept},
                          {kUndoCreatedFile, target_ + L"\\created.txt", kRecordWritten}};
    static UndoRecord record;
    int index = 0;
    for (const Step& step : steps) {
      memset(&record, 0, sizeof record);
      record.kind = step.kind;
      record.state = kRecordWritten;
      record.attributes = FILE_ATTRIBUTE_READONLY;
      wcscpy_s(record.path, kPathCapacity, step.path.c_str());
      ASSERT_TRUE(AppendJournalRecord(&journal, index, &record, &failure));
      if (step.state != kRecordWritten) {
        ASSERT_TRUE(MarkJournalRecord(journal, index, step.state, &failure));
      }
      ++index;
    }
    if (journalState != kJournalOpen) {
      ASSERT_TRUE(MarkJournal(journal, journalState, &failure));
    }
    CloseJournalFile(&journal);
    ReleaseHeldFolder(&held, false);
  }

  std::string Log() {
    CloseInstallLog();
    std::vector<unsigned char> bytes = ReadAll(log_);
    return std::string(bytes.begin(), bytes.end());
  }

  std::wstring target_, staging_, log_;
};

std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(Recovery, AnUnfinishedJournalIsUndoneAndLoggedThenItsFolderGoes) {
  LeaveAKilledRun(kJournalOpen);
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_FALSE(Exists(target_ + L"\\made"));
  EXPECT_FALSE(Exists(target_ + L"\\created.txt"));
  EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "earlier bytes");
  EXPECT_TRUE(GetFileAttributesW((target_ + L"\\kept.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW((target_ + L"\\kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_FALSE(Exists(staging_));
  const std::string log = Log();
  EXPECT_NE(log.find("an earlier run ended before it finished; undoing its 3 steps"), std::string::npos) << log;
  EXPECT_NE(log.find("removed an earlier run's folder"), std::string::npos) << log;
}

TEST_F(Recovery, AFinishedJournalIsNotUndoneItsFolderJustGoes) {
  for (DWORD state : {kJournalCommitted, kJournalUndone}) {
    SetUp();
    LeaveAKilledRun(state);
    RecoverDeadRuns(L"Uninst.exe");
    EXPECT_TRUE(Exists(target_ + L"\\made")) << state;
    EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "new bytes") << state;
    EXPECT_EQ(Text(ReadAll(target_ + L"\\created.txt")), "new file") << state;
    EXPECT_FALSE(Exists(staging_)) << state;
    TearDown();
  }
}

TEST_F(Recovery, JournalLessStagingAndWorkingFoldersGoWhateverTheyHold) {
  const std::wstring working = TempFolder() + L"Uninst.0badcafe";
  const std::wstring plain = TempFolder() + L"Quillon_Setup";
  RemoveTree(working);
  RemoveTree(plain);
  ASSERT_TRUE(CreateDirectoryW(working.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(working + L"\\Uninst.exe", "a working copy"));
  ASSERT_TRUE(CreateDirectoryW(plain.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(plain + L"\\License.rtf", "staged"));
  ASSERT_TRUE(SetFileAttributesW((plain + L"\\License.rtf").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\7", "a kept copy of a run that never wrote a journal"));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_FALSE(Exists(working));
  EXPECT_FALSE(Exists(plain));
  EXPECT_FALSE(Exists(staging_));
  RemoveTree(working);
  RemoveTree(plain);
}

TEST_F(Recovery, ALinkAndFoldersOfOtherNamesAreNotTouched) {
  const std::wstring outside = TempFolder() + L"recovery-test-outside";
  const std::wstring link = TempFolder() + L"Quillon_Setup.feedface";
  RemoveTreeWithLinks(link);
  RemoveTree(outside);
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(outside + L"\\precious.txt", "not the setup program's"));
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, link, outside));
  const std::vector<std::wstring> others = {TempFolder() + L"Quillon_Setup.0123abc", TempFolder() + L"Quillon_Setupx",
                                            TempFolder() + L"Uninstaller"};
  for (const std::wstring& other : others) {
    RemoveTree(other);
    ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(other + L"\\file.txt", "another program's"));
  }
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_TRUE(Exists(link));
  EXPECT_EQ(Text(ReadAll(outside + L"\\precious.txt")), "not the setup program's");
  for (const std::wstring& other : others) {
    EXPECT_TRUE(Exists(other + L"\\file.txt")) << std::string(other.begin(), other.end());
    RemoveTree(other);
  }
  RemoveTreeWithLinks(link);
  RemoveTree(outside);
}

TEST_F(Recovery, AWorkingFolderStillInUseIsNamedAndScheduledForTheRestart) {
  const std::wstring working = TempFolder() + L"Uninst.00c0ffee";
  RemoveTree(working);
  ForgetPendingRenames();
  ASSERT_TRUE(CreateDirectoryW(working.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(working + L"\\Uninst.exe", "a working copy that still runs"));
  // As a running program holds its file: no deletion while it runs.
  HANDLE running = CreateFileW((working + L"\\Uninst.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  CloseHandle(running);
  EXPECT_TRUE(Exists(working + L"\\Uninst.exe"));
  const std::wstring pending = PendingRenames();
  const size_t file = pending.find(working + L"\\Uninst.exe||");
  const size_t folder = pending.find(working + L"||");
  EXPECT_TRUE(file != std::wstring::npos && folder != std::wstring::npos && file < folder)
      << std::string(pending.begin(), pending.end());
  const std::string log = Log();
  EXPECT_NE(log.find("removed at the next restart"), std::string::npos) << log;
  ForgetPendingRenames();
  RemoveTree(working);
}

}  // namespace
