// The log of a run that names none: its name, its making in the temporary folder, and the pruning
// of older ones, which takes nothing that is not one of them.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log/default_log.h"
#include "log/install_log.h"
#include "support/files.h"
#include "support/links.h"

namespace {

// Builds log names from fixed times, then sets out logs, links and look-alike files in a real
// folder and checks what pruning or opening a log leaves there. NameAt and Version supply the
// expected names, so the tests don't state the version the program was built with. The fixture
// owns the folder, and UseAsTemp makes it the temporary folder for tests that go through
// OpenDefaultLog. The open log belongs to the whole process, so a test that opens one closes it
// before checking the files, and TearDown closes it again in case the test stopped early.
constexpr wchar_t kProgram[] = L"Quillon_Setup";

std::wstring NameAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, DWORD process,
                    int attempt = 1, WORD milliseconds = 0) {
  SYSTEMTIME utc{};
  utc.wYear = year;
  utc.wMonth = month;
  utc.wDay = day;
  utc.wHour = hour;
  utc.wMinute = minute;
  utc.wSecond = second;
  utc.wMilliseconds = milliseconds;
  wchar_t name[128];
  // EXPECT and not ASSERT: gtest's fatal checks return without a value, so they can't stand in a
  // function that returns a string.
  EXPECT_TRUE(DefaultLogName(kProgram, utc, process, attempt, name, 128));
  return name;
}

std::wstring Version() {
  const std::wstring name = NameAt(2027, 1, 2, 19, 15, 0, 4242);
  const size_t start = name.find(L"Z ") + 2;
  return name.substr(start, name.rfind(L' ') - start);
}

TEST(DefaultLog, NameSaysProgramTimeVersionAndProcessAndSortsByTime) {
  EXPECT_EQ(NameAt(2027, 1, 2, 19, 15, 0, 4242), L"Quillon_Setup 20270102-191500.000Z " + Version() + L" 4242.log");
  // A first attempt adds nothing after the process number; the third adds "-3".
  EXPECT_EQ(NameAt(2027, 1, 2, 19, 15, 0, 4242, 3, 250),
            L"Quillon_Setup 20270102-191500.250Z " + Version() + L" 4242-3.log");
  EXPECT_FALSE(Version().empty());
  // Later runs sort after earlier ones, whatever their process numbers.
  EXPECT_LT(NameAt(2026, 12, 31, 23, 59, 59, 99999), NameAt(2027, 1, 1, 0, 0, 0, 4));
  // One millisecond apart, .005 against .006: the time has to decide before the process number is
  // reached, although 99999 would sort after 4 as text.
  EXPECT_LT(NameAt(2027, 1, 1, 0, 0, 0, 99999, 1, 5), NameAt(2027, 1, 1, 0, 0, 0, 4, 1, 6));
  // The program's name, a space and the time alone take 34 characters, so 20 can't hold the name,
  // and the call must fail instead of giving a shortened one.
  wchar_t tooSmall[20];
  SYSTEMTIME utc{};
  utc.wYear = 2027;
  EXPECT_FALSE(DefaultLogName(kProgram, utc, 1, 1, tooSmall, 20));
}

TEST(DefaultLog, OnlyNamesOfItsOwnFormCount) {
  struct Case {
    std::wstring name;
    bool ours;
  } cases[] = {
      {NameAt(2027, 1, 2, 19, 15, 0, 4242), true},
      {NameAt(2027, 1, 2, 19, 15, 0, 4242, 2), true},
      {L"Quillon_Setup 20270102-191500.000Z 4.0.0.1 8.log", true},  // another version's
      {L"quillon_setup 20270102-191500.999Z 5.1.0.26 8.LOG", true},  // as the file system compares
      {L"Quillon_Setup.log", false},
      {L"Quillon_Setup notes.log", false},
      {L"Quillon_Setup 20270102-191500.000 5.1.0.26 8.log", false},   // no Z
      {L"Quillon_Setup 20270102-191500Z 5.1.0.26 8.log", false},      // no milliseconds
      {L"Quillon_Setup 2027012-191500.000Z 5.1.0.26 8.log", false},   // a digit short
      {L"Quillon_Setup 20270102-191500.00Z 5.1.0.26 8.log", false},
      {L"Quillon_Setup 20270102-191500.000Z 5.1.0.26 8.log.txt", false},
      {L"Quillon_Setup 20270102-191500.000Z 5.1.0.26 8.txt", false},
      {L"Quillon_Setup 20270102-191500.000Z 5.1.0.26 .log", false},
      {L"Quillon_Setup 20270102-191500.000Z 5.1.0.26 8-.log", false},
      {L"Quillon_Setup 20270102-191500.000Z  8.log", false},
      {L"Quillon_Setup 20270102-191500.000Z 5.1.0.26 8 copy.log", false},
      {L"Quillon_Setupx 20270102-191500.000Z 5.1.0.26 8.log", false},
      {L"Quillon_Uninst 20270102-191500.000Z 5.1.0.26 8.log", false},  // the other program's
      {L"My Quillon_Setup 20270102-191500.000Z 5.1.0.26 8.log", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDefaultLogName(c.name.c_str(), kProgram), c.ours) << std::string(c.name.begin(), c.name.end());
  }
}

// Gives a test an empty folder and puts the process's TMP and TEMP back afterwards, since later
// tests in the same process read them too.
class DefaultLogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps two test processes running at once out of each other's folder; the
    // removal below clears what a broken-off run with the same number left.
    folder_ = TempFolder() + L"default-log-test." + std::to_wstring(GetCurrentProcessId());
    RemoveTreeWithLinks(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // A variable that isn't set leaves the buffer as the empty string it starts as, which TearDown
    // reads as "remove it again".
    GetEnvironmentVariableW(L"TMP", tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp_, MAX_PATH);
  }
  void TearDown() override {
    // First, because an open log can't be deleted and would keep the folder from being removed.
    CloseInstallLog();
    SetEnvironmentVariableW(L"TMP", tmp_[0] ? tmp_ : nullptr);
    SetEnvironmentVariableW(L"TEMP", temp_[0] ? temp_ : nullptr);
    RemoveTreeWithLinks(folder_);
    RemoveTreeWithLinks(outside_);
  }
  // The temporary folder of this process from now on.
  void UseAsTemp(const std::wstring& folder) {
    // Windows looks at TMP before TEMP; with both set, neither old value can be picked up.
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
  }
  std::wstring In(const std::wstring& name) const { return folder_ + L"\\" + name; }
  // The names that count as default logs, oldest first: the program's name is the same in all of
  // them and the time follows it, so sorting the text sorts by time. Folders with such a name are
  // left out.
  std::vector<std::wstring> Logs() const {
    std::vector<std::wstring> logs;
    for (const std::wstring& name : FolderEntries(folder_)) {
      if (IsDefaultLogName(name.c_str(), kProgram) && !IsFolder(In(name))) logs.push_back(name);
    }
    std::sort(logs.begin(), logs.end());
    return logs;
  }
  std::wstring folder_, outside_;
  wchar_t tmp_[MAX_PATH] = L"", temp_[MAX_PATH] = L"";
};

TEST_F(DefaultLogFolder, PruningKeepsTheNewestAndTouchesNothingElse) {
  // Fourteen logs of ours, one a day, made in no particular order.
  std::vector<std::wstring> ours;
  // Process numbers fall as the days rise, 699 on day 1 down to 686 on day 14, so ordering by
  // process would keep the wrong logs.
  for (WORD day = 1; day <= 14; ++day) ours.push_back(NameAt(2026, 12, day, 10, 0, 0, 700u - day));
  // The files' own times follow this order and not the names, so pruning by file time would also
  // be caught.
  for (size_t i : {5u, 0u, 13u, 2u, 9u, 1u, 11u, 3u, 12u, 4u, 8u, 6u, 10u, 7u}) {
    ASSERT_TRUE(WriteAll(In(ours[i]), "ours"));
  }
  // What is not ours, older than all of them or not, stays, and so does what a link leads to.
  outside_ = TempFolder() + L"default-log-test-outside." + std::to_wstring(GetCurrentProcessId());
  RemoveTreeWithLinks(outside_);
  ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
  const std::wstring target = outside_ + L"\\user's file.txt";
  ASSERT_TRUE(WriteAll(target, "the user's"));
  // These four names have the right form and are dated November, before all the December logs. By
  // name alone they would be the first to go, so their survival shows that pruning looks at what
  // the entry is.
  const std::wstring link = NameAt(2026, 11, 1, 0, 0, 0, 1);
  const std::wstring folderOfOurs = NameAt(2026, 11, 2, 0, 0, 0, 1);
  const std::wstring secondName = NameAt(2026, 11, 3, 0, 0, 0, 1);
  const std::wstring held = NameAt(2026, 11, 4, 0, 0, 0, 1);
  const std::vector<std::wstring> foreign = {L"Quillon_Setup notes.log", L"Quillon_Setup.log",
                                             L"Quillon_Uninst 20261101-000000.000Z 5.1.0.26 1.log",
                                             L"Quillon_Setup 20261101-000000.000Z 5.1.0.26 1.txt", L"other.log"};
  for (const std::wstring& name : foreign) ASSERT_TRUE(WriteAll(In(name), "foreign"));
  ASSERT_TRUE(MakeLink(LinkKind::kFile, In(link), target));
  ASSERT_TRUE(CreateDirectoryW(In(folderOfOurs).c_str(), nullptr));
  ASSERT_TRUE(WriteAll(outside_ + L"\\first name.txt", "two names"));
  // A hard link: the same file is also reachable under its name in the outside folder.
  ASSERT_TRUE(CreateHardLinkW(In(secondName).c_str(), (outside_ + L"\\first name.txt").c_str(), nullptr));
  ASSERT_TRUE(WriteAll(In(held), "a run's"));
  // A running run holds its log as every run does: nobody else may write or delete it.
  HANDLE running = CreateFileW(In(held).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(running, INVALID_HANDLE_VALUE);

  // The handle must stay open across this call: it doesn't share deletion, and that is what
  // protects the held log.
  PruneDefaultLogs(folder_.c_str(), kProgram, kDefaultLogsKept);
  CloseHandle(running);

  for (size_t i = 0; i < ours.size(); ++i) {
    // With ten kept, indexes 0 to 3 (days 1 to 4) are gone and days 5 to 14 remain.
    EXPECT_EQ(Exists(In(ours[i])), i >= ours.size() - kDefaultLogsKept) << "log of day " << i + 1;
  }
  for (const std::wstring& name : foreign) EXPECT_TRUE(Exists(In(name))) << std::string(name.begin(), name.end());
  EXPECT_TRUE(Exists(In(link))) << "the link";
  // Exists alone would miss a target emptied or overwritten through the link, so its bytes are
  // compared.
  EXPECT_EQ(ReadAll(target), std::vector<unsigned char>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'}));
  EXPECT_TRUE(IsFolder(In(folderOfOurs))) << "a folder of that name";
  EXPECT_TRUE(Exists(In(secondName))) << "a file with a second name";
  EXPECT_TRUE(Exists(In(held))) << "a log a run holds";
}

TEST_F(DefaultLogFolder, ARunMakesItsOwnNewLogThereAndKeepsTheCountBounded) {
  // Twelve logs and the run's own make thirteen, so three have to go.
  for (WORD day = 1; day <= 12; ++day) ASSERT_TRUE(WriteAll(In(NameAt(2026, 1, day, 0, 0, 0, 9)), "older"));
  UseAsTemp(folder_);
  ASSERT_TRUE(OpenDefaultLog(kProgram, false));
  ASSERT_TRUE(InstallLogOpen());
  const std::wstring path = InstallLogPath();
  // What follows the last backslash; comparing the path with In(name) then shows that the log lies
  // directly in the folder and not deeper.
  const std::wstring name = path.substr(path.rfind(L'\\') + 1);
  EXPECT_EQ(path, In(name));
  EXPECT_TRUE(IsDefaultLogName(name.c_str(), kProgram)) << std::string(name.begin(), name.end());
  // The number directly followed by ".log" means the first attempt's name was free.
  EXPECT_NE(name.find(L" " + std::to_wstring(GetCurrentProcessId()) + L".log"), std::wstring::npos);
  LogLine(L"a line");
  // Read while it is written; never written or deleted by another meanwhile.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  // This open shares everything itself, so only the sharing the run chose for its log can refuse
  // it.
  HANDLE writer = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  CloseInstallLog();
  const std::vector<unsigned char> bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 3u);
  // The UTF-8 byte order mark.
  EXPECT_TRUE(bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF);
  const std::vector<std::wstring> logs = Logs();
  // Ten are left: 4 to 12 January and the run's own, so the new log counts towards the limit.
  EXPECT_EQ(logs.size(), static_cast<size_t>(kDefaultLogsKept));
  // Holds as long as the machine's clock is past 12 January 2026, since the run's name carries the
  // real time.
  EXPECT_EQ(logs.back(), name) << "this run's is the newest";
  EXPECT_FALSE(Exists(In(NameAt(2026, 1, 3, 0, 0, 0, 9)))) << "the oldest went";
  EXPECT_TRUE(Exists(In(NameAt(2026, 1, 4, 0, 0, 0, 9))));
}

TEST_F(DefaultLogFolder, ANameTakenByALinkIsNeverFollowed) {
  outside_ = TempFolder() + L"default-log-test-outside." + std::to_wstring(GetCurrentProcessId());
  RemoveTreeWithLinks(outside_);
  ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
  const std::wstring target = outside_ + L"\\user's file.txt";
  const std::vector<unsigned char> users = {'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's'};
  ASSERT_TRUE(WriteAll(target, users));
  SYSTEMTIME utc{};
  utc.wYear = 2027;
  utc.wMonth = 1;
  utc.wDay = 2;
  utc.wHour = 19;
  utc.wMinute = 15;
  utc.wMilliseconds = 250;
  // Uses the same time and process number as the call under test, so the links take exactly the
  // names it will try.
  auto nameOf = [&](int attempt) {
    wchar_t name[128];
    EXPECT_TRUE(DefaultLogName(kProgram, utc, GetCurrentProcessId(), attempt, name, 128));
    return std::wstring(name);
  };
  // The run's first three names are links to the user's file: the fourth is taken.
  for (int attempt = 1; attempt <= 3; ++attempt) ASSERT_TRUE(MakeLink(LinkKind::kFile, In(nameOf(attempt)), target));
  ASSERT_TRUE(OpenDefaultLogIn(folder_.c_str(), kProgram, utc, false));
  LogLine(L"a line");
  // The name ending in "-4.log": a taken name moves the run on to its next attempt.
  EXPECT_EQ(std::wstring(InstallLogPath()), In(nameOf(4)));
  CloseInstallLog();
  EXPECT_EQ(ReadAll(target), users);
  // Still the one file: nothing was made beside the link's target either.
  EXPECT_EQ(FolderEntries(outside_).size(), 1u);
  // All of its names taken: no log, and still nothing written through a link.
  ASSERT_TRUE(DeleteFileW(In(nameOf(4)).c_str()));
  // The links for attempts 1 to 3 are still in place, so from here to the last attempt no name is
  // free.
  for (int attempt = 4; attempt <= kDefaultLogAttempts; ++attempt) {
    ASSERT_TRUE(MakeLink(LinkKind::kFile, In(nameOf(attempt)), target));
  }
  EXPECT_FALSE(OpenDefaultLogIn(folder_.c_str(), kProgram, utc, false));
  EXPECT_FALSE(InstallLogOpen());
  EXPECT_EQ(ReadAll(target), users);
}

TEST_F(DefaultLogFolder, WithoutAUsableTemporaryFolderTheRunHasNoLog) {
  // A folder that doesn't exist, and a path that is a file; the file is written only on its own
  // turn.
  for (const std::wstring& temp : {folder_ + L"\\no such folder", In(L"a file")}) {
    SCOPED_TRACE(std::string(temp.begin(), temp.end()));
    if (temp == In(L"a file")) {
      ASSERT_TRUE(WriteAll(temp, "not a folder"));
    }
    UseAsTemp(temp);
    EXPECT_FALSE(OpenDefaultLog(kProgram, false));
    EXPECT_FALSE(InstallLogOpen());
    LogLine(L"goes nowhere");  // and does no harm
  }
  // The run must not fall back to the folder above the unusable one.
  EXPECT_TRUE(Logs().empty());
}

}  // namespace
