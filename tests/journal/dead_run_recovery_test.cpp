// The recovery of killed runs' folders in the temporary folder: ours by the run's mark whatever
// the name (or, for the released programs' names, by a journal or our uninstaller inside), the
// mark's text, a running run's folder left, an unfinished journal undone, finished and
// journal-less folders removed, links and other programs' folders never touched whatever their
// names, a working folder still in use scheduled for the restart; a record that a power
// cut tore or left as garbage ends the journal, a kept file whose copy never completed stays as
// it is, and a committed run's folder goes with its kept copies and nothing undone.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "journal/dead_run_recovery.h"
#include "log/install_log.h"
#include "journal/journal_file.h"
#include "files/held_folder.h"
#include "files/run_mark.h"
#include "support/files.h"
#include "support/links.h"
#include "support/pending_renames.h"
#include "support/test_paths.h"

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

// The mark of a run that is over: this process's id, but a start long before it, so that no
// running process is the one that wrote it.
bool WriteDeadMark(const std::wstring& folder, RunProgram program) {
  RunMark mark;
  mark.program = program;
  mark.processId = GetCurrentProcessId();
  mark.started.dwHighDateTime = 0x01000000;
  wchar_t text[256];
  if (!FormatRunMark(mark, text, 256)) return false;
  return WriteAll(folder + L"\\" + kRunMarkFileName, text, wcslen(text) * sizeof(wchar_t));
}

// A folder in the temporary folder, made new, with one file in it.
bool MakeFolderWith(const std::wstring& folder, const wchar_t* file, const std::string& bytes) {
  RemoveTree(folder);
  return CreateDirectoryW(folder.c_str(), nullptr) && WriteAll(folder + L"\\" + file, bytes);
}

TEST(RunMarkText, ReadsBackWhatItWritesAndNothingElse) {
  RunMark mark;
  mark.program = RunProgram::kUninstaller;
  mark.processId = 4242;
  mark.started.dwHighDateTime = 0x01d9c0a1;
  mark.started.dwLowDateTime = 0x0badf00d;
  wchar_t text[256];
  ASSERT_TRUE(FormatRunMark(mark, text, 256));
  RunMark read;
  ASSERT_TRUE(ParseRunMark(text, &read));
  EXPECT_EQ(read.program, RunProgram::kUninstaller);
  EXPECT_EQ(read.processId, 4242u);
  EXPECT_EQ(read.started.dwHighDateTime, 0x01d9c0a1u);
  EXPECT_EQ(read.started.dwLowDateTime, 0x0badf00du);
  const std::wstring whole = text;
  struct Case {
    const char* what;
    std::wstring text;
  };
  const Case refused[] = {
      {"empty", L""},
      {"cut short", whole.substr(0, whole.size() - 3)},
      {"something after it", whole + L"x"},
      {"another product", L"Other" + whole.substr(whole.find(L" run folder"))},
      {"another program", std::wstring(whole).replace(whole.find(L"uninstaller"), 11, L"installer")},
      {"a process id in hex", std::wstring(whole).replace(whole.find(L"4242"), 4, L"0x1092")},
      {"a blank more", std::wstring(whole).replace(whole.find(L"process: "), 9, L"process:  ")},
      {"lines without their carriage returns", std::wstring(L"Lockmere run folder\nprogram: setup\nprocess: 1\n"
                                                            L"started: 0000000000000000\n")},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(ParseRunMark(c.text.c_str(), &read)) << c.what;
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

  // The killed run's journal open again, as the run held it; false when it cannot be.
  bool ReopenJournal(Journal* journal) {
    HeldFolder held;
    Failure failure;
    if (!HoldFolder(staging_.c_str(), &held, &failure)) return false;
    const bool opened = OpenJournalFile(held, journal, &failure);
    ReleaseHeldFolder(&held, false);
    return opened;
  }

  // Record index of the killed run's journal, written whole and flushed as the run writes one.
  void AppendRecord(int index, UndoRecord* record) {
    Journal journal;
    ASSERT_TRUE(ReopenJournal(&journal));
    Failure failure;
    EXPECT_TRUE(AppendJournalRecord(&journal, index, record, &failure));
    CloseJournalFile(&journal);
  }

  // Block index as a power cut left it: bytes written over it by hand, whatever they say.
  void OverwriteBlock(int index, const void* block) {
    Journal journal;
    ASSERT_TRUE(ReopenJournal(&journal));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(index + 1) * kJournalBlock;
    DWORD written = 0;
    EXPECT_TRUE(SetFilePointerEx(journal.file, at, nullptr, FILE_BEGIN) &&
                WriteFile(journal.file, block, kJournalBlock, &written, nullptr) && written == kJournalBlock);
    CloseJournalFile(&journal);
  }

  // What the undo of the three steps of LeaveAKilledRun leaves, and the folder gone.
  void ExpectTheThreeStepsUndone() {
    EXPECT_FALSE(Exists(target_ + L"\\made"));
    EXPECT_FALSE(Exists(target_ + L"\\created.txt"));
    EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "earlier bytes");
    SetFileAttributesW((target_ + L"\\kept.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(Exists(staging_));
  }

  static std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

  std::wstring target_, staging_, log_;
};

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

// A folder with the mark of a dead run is ours whatever its name (a renamed setup program's
// included) and whatever it holds, a journal or none.
TEST_F(Recovery, MarkedFoldersOfDeadRunsGoWhateverTheirNamesAndWhatTheyHold) {
  struct Case {
    const wchar_t* name;
    RunProgram program;
    const wchar_t* file;
  };
  const Case cases[] = {
      {L"Uninst.0badcafe", RunProgram::kUninstaller, L"Uninst.exe"},
      {L"setup.0123abcd", RunProgram::kSetup, L"License.rtf"},
      {L"install.fedcba98", RunProgram::kSetup, L"Lockmere.exe"},
      {L"Quillon_Setup.00000001", RunProgram::kSetup, L"Readme.txt"},
      {L"any name at all", RunProgram::kSetup, L"backup"},
  };
  for (const Case& c : cases) {
    const std::wstring folder = TempFolder() + c.name;
    ASSERT_TRUE(MakeFolderWith(folder, c.file, "staged"));
    ASSERT_TRUE(WriteDeadMark(folder, c.program));
  }
  ASSERT_TRUE(SetFileAttributesW((TempFolder() + L"setup.0123abcd\\License.rtf").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\7", "a kept copy of a run that never wrote a journal"));
  ASSERT_TRUE(WriteDeadMark(staging_, RunProgram::kSetup));
  RecoverDeadRuns(L"Uninst.exe");
  for (const Case& c : cases) {
    const std::wstring folder = TempFolder() + c.name;
    EXPECT_FALSE(Exists(folder)) << std::string(folder.begin(), folder.end());
    RemoveTree(folder);
  }
  EXPECT_FALSE(Exists(staging_));
}

// The folders the released programs left carry no mark: taken by their names only when what is
// in them is ours, the journal's header (the tests above) or our uninstaller, staged or working.
TEST_F(Recovery, ReleasedProgramsFoldersGoWhenTheyHoldOurUninstaller) {
  const std::vector<unsigned char> uninstaller = ReadAll(BuildPath(L"payload\\Uninst.exe"));
  ASSERT_FALSE(uninstaller.empty());
  const std::wstring folders[] = {TempFolder() + L"Uninst", TempFolder() + L"Uninst.0badcafe",
                                  TempFolder() + L"Quillon_Setup", TempFolder() + L"Quillon_Setup.12345678"};
  for (const std::wstring& folder : folders) {
    RemoveTree(folder);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(folder + L"\\Uninst.exe", uninstaller));
  }
  ASSERT_TRUE(WriteAll(folders[2] + L"\\License.rtf", "staged"));
  RecoverDeadRuns(L"Uninst.exe");
  for (const std::wstring& folder : folders) {
    EXPECT_FALSE(Exists(folder)) << std::string(folder.begin(), folder.end());
    RemoveTree(folder);
  }
}

// Another program's folders, whatever their names (the released programs' names, a renamed setup
// program's, ours with a user's file): none of them carries our mark or our content, so none is
// touched; nor is a log file beside them.
TEST_F(Recovery, FoldersWithoutOurMarkOrContentStayWhateverTheirNames) {
  struct Case {
    const wchar_t* name;
    const wchar_t* file;
    std::string bytes;
  };
  const Case cases[] = {
      {L"Uninst", L"Uninst.exe", "another program's uninstaller"},
      {L"Uninst.1234abcd", L"notes.txt", "a user's notes"},
      {L"setup", L"setup.ini", "another setup program's"},
      {L"setup.89abcdef", L"undo-journal", std::string(8192, 'j')},
      {L"install", L"data.bin", "another installer's"},
      {L"Quillon_Setup", L"notes.txt", "a user's notes"},
      {L"Quillon_Setup.0123abcd", L"run-mark", "not a mark of ours"},
      {L"Lockmere", L"run-mark", std::string("L\0o\0c\0k\0", 8)},
  };
  for (const Case& c : cases) ASSERT_TRUE(MakeFolderWith(TempFolder() + c.name, c.file, c.bytes));
  const std::wstring log = TempFolder() + L"Lockmere-5.1.0-20270102-192800.log";
  ASSERT_TRUE(WriteAll(log, "another run's log"));
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  for (const Case& c : cases) {
    const std::wstring file = TempFolder() + c.name + L"\\" + c.file;
    std::vector<unsigned char> bytes = ReadAll(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << std::string(file.begin(), file.end());
    EXPECT_EQ(FolderEntries(TempFolder() + c.name).size(), 1u) << std::string(file.begin(), file.end());
    RemoveTree(TempFolder() + c.name);
  }
  EXPECT_EQ(Text(ReadAll(log)), "another run's log");
  DeleteFileW(log.c_str());
  const std::string written = Log();
  EXPECT_EQ(written.find("removed"), std::string::npos) << written;
}

// A folder whose mark names a process that still runs stays, however dead it looks otherwise
// (an unfinished journal); once that process has ended, the next recovery takes it.
TEST_F(Recovery, AFolderMarkedByARunningProcessStaysUntilItEnds) {
  LeaveAKilledRun(kJournalOpen);
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &process));
  RunMark mark;
  mark.program = RunProgram::kSetup;
  mark.processId = process.dwProcessId;
  FILETIME exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(process.hProcess, &mark.started, &exited, &kernel, &user));
  wchar_t text[256];
  ASSERT_TRUE(FormatRunMark(mark, text, 256));
  ASSERT_TRUE(WriteAll(staging_ + L"\\" + kRunMarkFileName, text, wcslen(text) * sizeof(wchar_t)));
  EXPECT_TRUE(RunMarkAlive(mark));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_TRUE(Exists(staging_ + L"\\undo-journal"));
  EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "new bytes");

  TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_FALSE(RunMarkAlive(mark));
  RecoverDeadRuns(L"Uninst.exe");
  ExpectTheThreeStepsUndone();
}

// A process that goes on working in a folder another one made (the uninstaller's working copy)
// takes its mark over: the folder then stays while that process runs, whoever made it.
TEST_F(Recovery, AMarkTakenOverNamesTheProcessThatTookItOver) {
  LeaveAKilledRun(kJournalOpen);
  RunMark dead;
  dead.program = RunProgram::kSetup;
  dead.processId = 0xFFFFFFF0;  // no process has it
  wchar_t text[256];
  ASSERT_TRUE(FormatRunMark(dead, text, 256));
  ASSERT_TRUE(WriteAll(staging_ + L"\\" + kRunMarkFileName, text, wcslen(text) * sizeof(wchar_t)));
  Failure failure;
  ASSERT_TRUE(TakeOverRunMark(staging_.c_str(), RunProgram::kUninstaller, &failure));
  EXPECT_FALSE(Exists(staging_ + L"\\" + kRunMarkFileName + L".new"));
  HeldFolder held;
  ASSERT_TRUE(HoldFolder(staging_.c_str(), &held, &failure));
  RunMark read;
  EXPECT_TRUE(ReadRunMark(held, &read));
  ReleaseHeldFolder(&held, false);
  EXPECT_EQ(read.program, RunProgram::kUninstaller);
  EXPECT_EQ(read.processId, GetCurrentProcessId());
  EXPECT_TRUE(RunMarkAlive(read));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_TRUE(Exists(staging_ + L"\\undo-journal")) << "the folder of a process that runs stays";
  EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "new bytes");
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
  ASSERT_TRUE(WriteDeadMark(working, RunProgram::kUninstaller));  // its first process has ended
  // As a running program holds its file: no deletion while it runs.
  HANDLE running = CreateFileW((working + L"\\Uninst.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  CloseHandle(running);
  EXPECT_TRUE(Exists(working + L"\\Uninst.exe"));
  // The mark stays while anything else does: the next run still knows the folder as ours.
  EXPECT_TRUE(Exists(working + L"\\run-mark"));
  const std::wstring pending = PendingRenames();
  const size_t file = pending.find(working + L"\\Uninst.exe||");
  const size_t folder = pending.find(working + L"||");
  EXPECT_TRUE(file != std::wstring::npos && folder != std::wstring::npos && file < folder)
      << std::string(pending.begin(), pending.end());
  const std::string log = Log();
  EXPECT_NE(log.find("removed at the next restart"), std::string::npos) << log;
  // Once its program has ended, the next recovery takes what is left.
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_FALSE(Exists(working));
  ForgetPendingRenames();
  RemoveTree(working);
}

// A value of the user's registry, kept by the killed run's fourth record before its step: the step
// never began, so the value is as it was whatever the record says.
constexpr wchar_t kValueKey[] = L"Software\\QuillonRecoveryTest";
constexpr wchar_t kValueName[] = L"Comments";
constexpr wchar_t kValueText[] = L"the value as the user left it";

std::wstring ReadValue() {
  wchar_t data[128] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kValueKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return L"<no key>";
  LONG status = RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return L"<no value>";
  return std::wstring(data, bytes / sizeof(wchar_t)).c_str();
}

// The record that keeps the value, as the run writes it.
void KeptValueRecord(UndoRecord* record) {
  memset(record, 0, sizeof *record);
  record->kind = kUndoKeptValue;
  record->state = kRecordWritten;
  record->root = StoredRoot(HKEY_CURRENT_USER);
  record->existed = 1;
  record->type = REG_SZ;
  record->bytes = sizeof kValueText;
  wcscpy_s(record->path, kPathCapacity, kValueKey);
  wcscpy_s(record->name, kValueNameCapacity, kValueName);
  memcpy(record->data, kValueText, sizeof kValueText);
}

class TornRecord : public Recovery {
 protected:
  void SetUp() override {
    Recovery::SetUp();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kValueKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kValueText), sizeof kValueText);
    RegCloseKey(key);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kValueKey);
    Recovery::TearDown();
  }
};

// The fourth record written in part (its first bytes, zeros after them), or a block of garbage
// where it would be: the record is not whole, so its step never began and the journal ends
// before it; the three whole ones are undone.
TEST_F(TornRecord, ATornOrGarbageRecordEndsTheJournalAndItsStepIsLeftAlone) {
  struct Case {
    const char* what;
    size_t keptBytes;    // of the record; 0: garbage instead
    bool recordBefore;  // the garbage is the block of the record before it
  };
  const Case cases[] = {
      {"torn before its data", offsetof(UndoRecord, data), false},
      {"torn inside its data", offsetof(UndoRecord, data) + sizeof kValueText / 2, false},
      {"torn before its name", offsetof(UndoRecord, name), false},
      {"torn inside its path", offsetof(UndoRecord, path) + 8, false},
      {"garbage: noise", 0, false},
      {"garbage: the block of the record before it", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LeaveAKilledRun(kJournalOpen);
    static UndoRecord record, block;
    KeptValueRecord(&record);
    AppendRecord(3, &record);
    // What a power cut left in its block.
    if (c.keptBytes) {
      block = record;
      memset(reinterpret_cast<BYTE*>(&block) + c.keptBytes, 0, kJournalBlock - c.keptBytes);
    } else if (c.recordBefore) {
      Journal journal;
      ASSERT_TRUE(ReopenJournal(&journal));
      LARGE_INTEGER at;
      at.QuadPart = 3 * static_cast<LONGLONG>(kJournalBlock);  // record 2, after the header
      DWORD got = 0;
      EXPECT_TRUE(SetFilePointerEx(journal.file, at, nullptr, FILE_BEGIN) &&
                  ReadFile(journal.file, &block, kJournalBlock, &got, nullptr) && got == kJournalBlock);
      CloseJournalFile(&journal);
    } else {
      unsigned x = 88172645u;
      for (DWORD i = 0; i < kJournalBlock; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        reinterpret_cast<BYTE*>(&block)[i] = static_cast<BYTE>(x >> 24);
      }
    }
    OverwriteBlock(3, &block);
    ASSERT_TRUE(OpenInstallLog(log_.c_str()));
    RecoverDeadRuns(L"Uninst.exe");
    ExpectTheThreeStepsUndone();
    EXPECT_EQ(ReadValue(), kValueText);
    const std::string log = Log();
    EXPECT_NE(log.find("undoing its 3 steps"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
  }
}

// The same record whole: the journal counts it and its undo finds the value as it was kept.
TEST_F(TornRecord, TheSameRecordWholeIsCountedAndItsValueStays) {
  LeaveAKilledRun(kJournalOpen);
  static UndoRecord record;
  KeptValueRecord(&record);
  AppendRecord(3, &record);
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  ExpectTheThreeStepsUndone();
  EXPECT_EQ(ReadValue(), kValueText);
  const std::string log = Log();
  EXPECT_NE(log.find("undoing its 4 steps"), std::string::npos) << log;
}

// Killed while it copied a file to keep it: its record is on the disk in its "written" state, a
// part of the copy in backup\3, the file itself unchanged but for the attributes that a copy in
// place takes away. The file stays as it is, its attributes come back, the part goes.
TEST_F(Recovery, AKeptFileWhoseCopyNeverCompletedStaysAsItIs) {
  LeaveAKilledRun(kJournalOpen);
  const std::wstring copying = target_ + L"\\being kept.txt";
  ASSERT_TRUE(WriteAll(copying, "the user's whole file"));
  ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\3", "the user's"));
  static UndoRecord record;
  memset(&record, 0, sizeof record);
  record.kind = kUndoKeptFile;
  record.state = kRecordWritten;
  record.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  wcscpy_s(record.path, kPathCapacity, copying.c_str());
  AppendRecord(3, &record);
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_EQ(Text(ReadAll(copying)), "the user's whole file");
  const DWORD attributes = GetFileAttributesW(copying.c_str());
  EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
              (attributes & FILE_ATTRIBUTE_HIDDEN))
      << attributes;
  SetFileAttributesW(copying.c_str(), FILE_ATTRIBUTE_NORMAL);
  ExpectTheThreeStepsUndone();
  const std::string log = Log();
  EXPECT_NE(log.find("undoing its 4 steps"), std::string::npos) << log;
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
}

// Killed after its commit mark, before its clean-up: every kept copy still in backup\, the
// records as the installation left them. The installation stands: nothing is undone, and the
// folder goes with the kept copies in it.
TEST_F(Recovery, ACommittedRunsFolderGoesWithItsKeptCopiesAndNothingIsUndone) {
  LeaveAKilledRun(kJournalCommitted);
  ASSERT_TRUE(WriteAll(staging_ + L"\\backup\\4", "another kept copy"));
  ASSERT_TRUE(OpenInstallLog(log_.c_str()));
  RecoverDeadRuns(L"Uninst.exe");
  EXPECT_TRUE(Exists(target_ + L"\\made"));
  EXPECT_EQ(Text(ReadAll(target_ + L"\\kept.txt")), "new bytes");
  EXPECT_EQ(GetFileAttributesW((target_ + L"\\kept.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Text(ReadAll(target_ + L"\\created.txt")), "new file");
  EXPECT_FALSE(Exists(staging_));
  const std::string log = Log();
  EXPECT_EQ(log.find("an earlier run ended before it finished"), std::string::npos) << log;
  EXPECT_NE(log.find("removed an earlier run's folder"), std::string::npos) << log;
}

}  // namespace
