// How a running program was started, read from another process, and its start again after a run:
// with the command line and in the working folder it had, and only where the run may start it.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process_account.h"
#include "identity/program_start.h"
#include "install/shortcut.h"
#include "setup/restart_programs.h"
#include "support/test_paths.h"

namespace {

bool g_AnswerSystemAccount = false;
bool AnswerSystemAccount() { return g_AnswerSystemAccount; }

std::wstring Sample() { return BuildPath(L"tests\\e2e\\sample_program.exe"); }
std::wstring SampleCommand() { return L"\"" + Sample() + L"\" --window"; }

// A folder of its own to work in, unlike the test's.
std::wstring WorkFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"quillon restart test";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  if (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

std::vector<DWORD> SampleProcesses() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"sample_program.exe") == 0) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
}

void EndProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
}

class ProgramRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    for (DWORD pid : SampleProcesses()) EndProcess(pid);
  }
  void TearDown() override {
    g_QuerySystemAccount = TokenUserIsLocalSystem;
    for (DWORD pid : SampleProcesses()) EndProcess(pid);
  }
};

TEST_F(ProgramRestart, ReadsHowARunningProgramWasStarted) {
  std::wstring command = SampleCommand();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(Sample().c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, WorkFolder().c_str(),
                             &startup, &started));
  WaitForInputIdle(started.hProcess, 10000);
  RunningProgram program;
  program.pid = started.dwProcessId;
  ReadProgramStart(&program);
  EXPECT_EQ(std::wstring(program.commandLine), SampleCommand());
  EXPECT_EQ(WithoutTrailingSeparator(program.workingFolder), WorkFolder());
  EXPECT_TRUE(program.startedByThisUser);
  TerminateProcess(started.hProcess, 0);
  WaitForSingleObject(started.hProcess, 10000);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);

  // Once it has ended, nothing is read of it.
  RunningProgram gone;
  gone.pid = started.dwProcessId;
  ReadProgramStart(&gone);
  EXPECT_STREQ(gone.commandLine, L"");
  EXPECT_STREQ(gone.workingFolder, L"");
}

// Never with more rights than it ran with: an elevated run starts a program that had fewer with
// that program's own token, or not at all.
TEST(RestartWay, NeverMoreRightsThanTheProgramHad) {
  const struct {
    bool runElevated, programElevated, haveItsToken;
    RestartWay way;
  } cases[] = {
      {false, false, false, RestartWay::kAsThisRun},
      {false, false, true, RestartWay::kAsThisRun},
      {false, true, false, RestartWay::kAsThisRun},
      {true, true, false, RestartWay::kAsThisRun},
      {true, true, true, RestartWay::kAsThisRun},
      {true, false, true, RestartWay::kWithItsOwnToken},
      {true, false, false, RestartWay::kNot},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseRestartWay(c.runElevated, c.programElevated, c.haveItsToken), c.way)
        << "run elevated " << c.runElevated << ", program elevated " << c.programElevated << ", token "
        << c.haveItsToken;
  }
}

TEST_F(ProgramRestart, StartsAgainOnlyWhatItMay) {
  const struct {
    const char* what;
    bool systemAccount;
    bool desktopVisible;
    bool noRestart;
    bool startedByThisUser;
    bool ended;  // closed by the run
    bool withoutElevation;  // it ran with fewer rights than this run, and its token was not taken
    int started;
  } cases[] = {
      {"closed, the user's, at a visible desktop", false, true, false, true, true, false, 1},
      {"under the local system account", true, true, false, true, true, false, 0},
      {"no desktop visible", false, false, false, true, true, false, 0},
      {"/norestartapplications", false, true, true, true, true, false, 0},
      {"started by another user", false, true, false, false, true, false, 0},
      {"still running: not closed by the run", false, true, false, true, false, false, 0},
      {"ran without elevation, its token not taken", false, true, false, true, true, true, 0},
  };
  const bool runElevated = TokenElevated();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_AnswerSystemAccount = c.systemAccount;
    g_QuerySystemAccount = AnswerSystemAccount;
    SetupOptions options = ParseSetupArguments(0, nullptr);
    options.desktopVisible = c.desktopVisible;
    options.noRestartPrograms = c.noRestart;
    RunningPrograms found;
    found.count = 1;
    RunningProgram& program = found.programs[0];
    program.pid = 4242;
    wcscpy_s(program.image, Sample().c_str());
    wcscpy_s(program.commandLine, SampleCommand().c_str());
    wcscpy_s(program.workingFolder, (WorkFolder() + L"\\").c_str());
    program.startedByThisUser = c.startedByThisUser;
    program.ended = c.ended;
    // Started again with no more rights than it had: the same as this run's, or none taken.
    program.elevated = c.withoutElevation ? false : runElevated;
    const int started = c.withoutElevation && !runElevated ? 1 : c.started;
    EXPECT_EQ(RestartClosedPrograms(found, options), started);
    const std::vector<DWORD> running = SampleProcesses();
    ASSERT_EQ(static_cast<int>(running.size()), started);
    for (DWORD pid : running) {
      RunningProgram again;
      again.pid = pid;
      ReadProgramStart(&again);
      EXPECT_EQ(std::wstring(again.commandLine), SampleCommand());
      EXPECT_EQ(WithoutTrailingSeparator(again.workingFolder), WorkFolder());
      EndProcess(pid);
    }
  }
}

}  // namespace
