// The removal as deployment engines run it: switches they append, the folder they start it in,
// a relative log, folders in use, the restart, a working copy killed midway or started on its own,
// a retitled entry; and links in the product's place, for the installation and the removal.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/links.h"
#include "support/pending_renames.h"
#include "support/system_text.h"
#include "setup/process_support.h"
#include "support/test_paths.h"
#include "support/working_copy.h"
#include "wizard/wizard_page_numbers.h"

namespace e2e {
namespace {

std::wstring EntryValue(const wchar_t* name) {
  wchar_t data[1024] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
  }
  return type == REG_SZ ? data : L"";
}

std::wstring QuietCommand() { return EntryValue(L"QuietUninstallString"); }
std::wstring Installed(const wchar_t* relative) { return InstallFolder() + L"\\" + relative; }

std::string Listing(const std::vector<std::wstring>& names) {
  std::string all;
  for (const std::wstring& n : names) all += " \"" + Narrow(n) + "\"";
  return all;
}

// The uninstaller's working copies and what a test prefix, never restarted, would keep of them.
void ForgetWorkingCopies() {
  for (const std::wstring& folder : StagingFolders(L"Uninst")) RemoveTreeWithLinks(folder);
  ForgetPendingRenames();
}

bool InstallQuietly() {
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "the quiet installation: exit code " + std::to_string(code) + ", want 0");
  return code == 0 && EntryExists();
}

// Nothing of the product left: no folder, no shortcut under its title, no entry.
void CheckNothingLeft(const char* when) {
  const std::string w = std::string(" (") + when + ")";
  Check(!Exists(InstallFolder()), "install folder gone" + w);
  Check(!Exists(VendorFolder()), "vendor folder gone" + w);
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "both shortcuts gone" + w);
  Check(!EntryExists(), "uninstall entry gone" + w);
}

// While the entry is there, its command starts a working uninstaller.
void CheckNeverListedWithoutUninstaller(const char* when) {
  if (EntryExists()) Check(Exists(Installed(L"Uninst.exe")), std::string("the entry's uninstaller is there (") + when + ")");
}

// The command as the platform runs it, in the given current folder.
DWORD RunIn(std::wstring command, const std::wstring& folder) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
    Check(false, "start " + Narrow(command));
    return 99;
  }
  CloseHandle(pi.hThread);
  Process process{pi.hProcess, pi.dwProcessId};
  return AwaitExit(process, "the command");
}

}  // namespace

// ---- The command line and the folder it starts in ----

void RoadNoRestart() {
  Step("the quiet command with /norestart");
  bool shown = false;
  DWORD code = RunWatched(QuietCommand() + L" /norestart", &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!shown, "no window");
  CheckNothingLeft("after /norestart");
}

void RoadStartIn() {
  Step("the quiet command started in the install folder");
  DWORD code = RunIn(QuietCommand(), InstallFolder());
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  CheckNothingLeft("started in the install folder");
}

void RoadRelativeLog() {
  const std::wstring folder = TempFolder() + L"caller's folder";
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"\\rel.log").c_str());
  Step("the quiet command with /log rel.log, started in another folder");
  DWORD code = RunIn(QuietCommand() + L" /log rel.log", folder);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  CheckNothingLeft("with a relative log");
  std::vector<unsigned char> bytes = ReadAll(folder + L"\\rel.log");
  std::string log(bytes.begin(), bytes.end());
  Check(log.find("outcome: exit code 0") != std::string::npos, "the working copy logged into the caller's rel.log");
  Check(log.find("exit code 0\r\n") != std::string::npos && log.find("command line:") != std::string::npos,
        "the first process logged into it too");
  for (const std::wstring& copy : StagingFolders(L"Uninst")) {
    Check(!Exists(copy + L"\\rel.log"), "no log in the working copy's folder");
  }
  RemoveTree(folder);
}

// ---- Never listed without an uninstaller ----

// Another process works in the vendor folder: it stays, which is no failure.
void RoadVendorInUse() {
  Check(SetCurrentDirectoryW(VendorFolder().c_str()) != 0, "the driver works in the vendor folder");
  bool shown = false;
  DWORD code = RunWatched(QuietCommand(), &shown);
  SetCurrentDirectoryW(TempFolder().c_str());
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!EntryExists(), "the entry is gone");
  Check(!Exists(InstallFolder()), "the install folder is gone");
  Check(IsFolder(VendorFolder()) && FolderEntries(VendorFolder()).empty(), "the vendor folder in use stays, empty");
}

// The installed uninstaller held open, so it can be neither deleted nor moved: 3010, the entry goes
// now, the rest at the restart (the restart itself is the script's part).
void RoadRestartHeld() {
  const std::wstring uninstaller = Installed(L"Uninst.exe");
  HANDLE open = CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Check(open != INVALID_HANDLE_VALUE, "Uninst.exe held open");
  bool shown = false;
  DWORD code = RunWatched(QuietCommand(), &shown);
  CloseHandle(open);
  Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010");
  Check(!EntryExists(), "3010: the entry is gone already");
  Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{L"Uninst.exe"},
        "only the uninstaller waits for the restart:" + Listing(FolderEntries(InstallFolder())));
  const std::wstring pending = PendingRenames();
  Check(pending.find(uninstaller + L"||") != std::wstring::npos && pending.find(InstallFolder() + L"||") != std::wstring::npos,
        "the uninstaller and its folder go at the restart");
}

// The same with the temporary folder on another volume, where the running uninstaller cannot be
// moved (the script has moved TEMP there).
void RoadRestartVolume() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  Check(_wcsnicmp(temp, L"Z:\\", 3) == 0, "the temporary folder is on another volume: " + Narrow(temp));
  bool shown = false;
  DWORD code = RunWatched(QuietCommand(), &shown);
  Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010");
  Check(!EntryExists(), "3010: the entry is gone already");
  Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{L"Uninst.exe"},
        "only the uninstaller waits for the restart:" + Listing(FolderEntries(InstallFolder())));
}

// From what the restart left: nothing cleaned first.
int RunAfterRestart(const Road&) {
  Check(PendingRenames().empty(), "the restart ran every pending deletion");
  CheckNothingLeft("after the restart");
  Check(StagingFolders(L"Uninst").empty(), "no working copy left after the restart");
  CleanMachine();
  return g_Failures ? 1 : 0;
}

namespace {

// The working copy of the running command, once it exists.
DWORD WorkingCopyOf(DWORD firstPid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == firstPid && _wcsicmp(entry.szExeFile, L"Uninst.exe") == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

}  // namespace

// Killed at a moment that the driver sees come: the copy is started, the product's program is
// gone, the installed uninstaller has been moved aside, the command has ended. Each kill must hit
// its moment: seen come while the copy still ran, and the copy ended by the kill, not by itself.
// The driver sees a moment only from outside, a look after it came; on a busy machine the copy
// may finish first, so a moment gets a few tries, and whatever a try's kill hit, the command
// must leave the entry usable and a second removal nothing of the product.
void RoadKill() {
  // The moments pass within milliseconds: the shortest pause between looks.
  constexpr DWORD kPollMs = 1;
  constexpr int kTries = 3;
  constexpr UINT kKilled = 0xDEAD;  // no exit code of the uninstaller's
  const struct {
    const char* moment;
    int which;
  } moments[] = {{"as it starts", 0}, {"once Lockmere.exe is gone", 1}, {"once Uninst.exe was moved aside", 2},
                 {"after it reported", 3}};
  for (const auto& m : moments) {
    Step(m.moment);
    bool hit = false;
    std::string missed;
    for (int attempt = 0; attempt < kTries && !hit; ++attempt) {
      if (!Exists(InstallFolder()) && !InstallQuietly()) return;
      const std::wstring command = QuietCommand();
      Process first = Run(command);
      HANDLE copy = nullptr;
      for (DWORD start = GetTickCount(); !copy && GetTickCount() - start < 30000; Sleep(kPollMs)) {
        DWORD pid = WorkingCopyOf(first.pid);
        if (pid) copy = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
        if (!copy && WaitForSingleObject(first.handle, 0) == WAIT_OBJECT_0) break;
      }
      Check(copy != nullptr, "the working copy found");
      if (!copy) {
        AwaitExit(first, "the command");
        continue;
      }
      bool reached = false;
      if (m.which == 3) {
        // The copy waits for the command to end, and then soon ends itself: woken with it, not
        // a poll later.
        HANDLE both[2] = {first.handle, copy};
        reached = WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
      } else {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(kPollMs)) {
          reached = m.which == 0 || (m.which == 1 && !Exists(Installed(L"Lockmere.exe"))) ||
                    (m.which == 2 && !Exists(Installed(L"Uninst.exe")));
          if (reached || WaitForSingleObject(copy, 0) == WAIT_OBJECT_0) break;
        }
      }
      TerminateProcess(copy, kKilled);
      WaitForSingleObject(copy, 10000);
      DWORD copyCode = 0;
      GetExitCodeProcess(copy, &copyCode);
      CloseHandle(copy);
      hit = reached && copyCode == kKilled;
      if (!hit) {
        missed += std::string("; try ") + std::to_string(attempt + 1) + ": " +
                  (reached ? "it came, but the copy had ended by itself with " + std::to_string(copyCode)
                           : "it never came");
      }
      DWORD code = AwaitExit(first, "the command whose copy was killed");
      if (hit && m.which < 3) {
        // The folder's remover, told as the command ends, goes on at once if at all: a copy killed
        // before its end leaves its mark, and the folder stays with what it holds for the next run.
        Sleep(500);
        bool kept = false;
        for (const std::wstring& folder : StagingFolders(L"Uninst")) kept = kept || Exists(folder + L"\\run-mark");
        Check(kept, std::string(m.moment) + ": the killed copy's folder stays, with its mark, for the next run");
      }
      printf("  %s %s: the command ended with %lu, the entry %s\n", hit ? "killed" : "missed", m.moment, code,
             EntryExists() ? "stayed" : "went");
      CheckNeverListedWithoutUninstaller(m.moment);
      ForgetWorkingCopies();
      if (EntryExists()) {
        bool shown = false;
        DWORD again = RunWatched(QuietCommand(), &shown);
        Check(again == 0, std::string("the registered command again: exit code ") + std::to_string(again) + ", want 0");
      }
      CheckNothingLeft(m.moment);
      ForgetWorkingCopies();
    }
    Check(hit, std::string("the kill hit its moment, ") + m.moment + ", in " + std::to_string(kTries) + " tries" + missed);
  }
}

namespace {

// Whether no process holds the installation mutex (the probe takes it for no longer than it looks).
bool InstallationMutexFree() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, expected::kInstallationMutex);
  if (!mutex) return true;
  const DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ReleaseMutex(mutex);
  CloseHandle(mutex);
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

// The working copy of a quiet removal just started, opened to be waited for (and held), or null.
struct Started {
  Process first;
  HANDLE copy = nullptr;
  DWORD copyPid = 0;
};

Started StartRemovalUntilCopy(const std::wstring& log) {
  Started run;
  run.first = Run(QuietCommand() + L" /log \"" + log + L"\"");
  for (DWORD start = GetTickCount(); !run.copy && GetTickCount() - start < 30000; Sleep(1)) {
    run.copyPid = WorkingCopyOf(run.first.pid);
    if (run.copyPid) {
      run.copy = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, run.copyPid);
    }
    if (!run.copy && WaitForSingleObject(run.first.handle, 0) == WAIT_OBJECT_0) break;
  }
  Check(run.copy != nullptr, "the working copy found");
  return run;
}

// A setup run after it: 0, with no failure in its log. Its log.
std::string SetupAfter(const std::string& at, const std::wstring& log) {
  DeleteFileW(log.c_str());
  bool shown = false;
  const DWORD code = RunWatched(SetupCommand(L"/quiet /log \"" + log + L"\""), &shown);
  const std::string text = ReadLog(log);
  Check(code == 0, at + ": a setup run after it ends 0, not " + std::to_string(code) + "\n" + text);
  Check(text.find("FAILED") == std::string::npos, at + ": with no failure in its log\n" + text);
  CheckInstalledTree();
  return text;
}

}  // namespace

// The command ended hard while its working copy waits for the mutex to be handed over (the
// command's threads held from the moment the copy appears, so that it cannot hand over, then
// ended): the copy, left without the process it reports to, removes nothing, ends at once (within
// 5 s) and its folder goes. Then a working copy that outlives its command (held while it waits
// for the command to end): a setup run meanwhile leaves its folder alone, as the folder of a run
// that still runs, instead of failing on it and leaving it for the restart.
void RoadFirstKilled() {
  const std::wstring log = SpecialFolder(CSIDL_DESKTOP) + L"\\first-killed.log";
  {
    const std::string at = "the command killed at the hand-over";
    Step(at.c_str());
    ForgetWorkingCopies();
    DeleteFileW(log.c_str());
    Started run = StartRemovalUntilCopy(log);
    if (!run.copy) return;
    std::vector<HANDLE> held = HoldThreadsOf(run.first.pid, 0);
    Sleep(300);  // the copy has seen the mutex held by now, and waits for it
    const bool waiting = WaitForSingleObject(run.copy, 0) == WAIT_TIMEOUT && !InstallationMutexFree();
    Check(waiting, at + ": the copy waits for the mutex, which the held command keeps");
    TerminateProcess(run.first.handle, 0xDEAD);
    AwaitExit(run.first, "the killed command");
    ReleaseThreads(held);
    const DWORD killedAt = GetTickCount();
    const bool ended = WaitForSingleObject(run.copy, 5000) == WAIT_OBJECT_0;
    const DWORD lived = GetTickCount() - killedAt;
    Check(ended, at + ": the working copy ended within 5 s of the command");
    if (!ended) WaitForSingleObject(run.copy, 120000);
    CloseHandle(run.copy);
    Check(WorkingFoldersBackWithin5s({}), at + ": its folder is gone within 5 s");
    Check(EntryExists(), at + ": nothing was removed: the entry stays");
    CheckInstalledTree();
    CheckLogHas(ReadLog(log), L"ended before it handed the installation mutex over: nothing is removed",
                "the copy says why it removed nothing");
    printf("  %s: the copy ended %lu ms after it\n", at.c_str(), lived);
    SetupAfter(at, log);
    Check(StagingFolders(L"Uninst").empty(), at + ": no working folder is left after the setup run");
    CheckNothingOfOursPending(at + ", then a setup run");
  }
  {
    const std::string at = "the working copy outlives its command";
    Step(at.c_str());
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      if (!EntryExists() && !InstallQuietly()) return;
      ForgetWorkingCopies();
      Started run = StartRemovalUntilCopy(log);
      if (!run.copy) return;
      // Once the copy has the mutex (it logs what runs of the product), it removes, reports, lets
      // the mutex go and waits for its command to end, then ends at once. So the command is held
      // while the copy removes (it only waits for the report then), the copy from the moment the
      // mutex is free (it waits for the held command), and only then is the command let go to end.
      auto logged = [&](const char* line) {
        const std::vector<unsigned char> bytes = ReadAll(log);
        return std::string(bytes.begin(), bytes.end()).find(line) != std::string::npos;
      };
      for (DWORD start = GetTickCount(); !logged("program of the product") && GetTickCount() - start < 5000;) Sleep(0);
      std::vector<HANDLE> command = HoldThreadsOf(run.first.pid, 0);
      for (DWORD start = GetTickCount(); !InstallationMutexFree() && GetTickCount() - start < 5000;) Sleep(0);
      std::vector<HANDLE> held = HoldThreadsOf(run.copyPid, 0);
      ReleaseThreads(command);
      const DWORD code = AwaitExit(run.first, "the quiet removal");
      caught = code == 0 && WaitForSingleObject(run.copy, 0) == WAIT_TIMEOUT && InstallationMutexFree();
      if (caught) {
        const std::string text = SetupAfter(at, log);
        Check(text.find("left a running run's folder as it is") != std::string::npos,
              at + ": the setup run leaves the running copy's folder alone\n" + text);
      }
      ReleaseThreads(held);
      WaitForSingleObject(run.copy, 30000);
      CloseHandle(run.copy);
      if (!caught) {
        printf("  %s: missed (the copy had ended, or the removal ended %lu)\n", at.c_str(), code);
        continue;
      }
      Check(WorkingFoldersBackWithin5s({}), at + ": its folder is gone within 5 s of its end");
      CheckNothingOfOursPending(at);
    }
    Check(caught, at + ": the copy was caught alive after its command, in 5 tries");
  }
  DeleteFileW(log.c_str());
}

// ---- The working copy ----

namespace {

// The working copy's form started directly, as any process could: a real pipe and process handle.
// It runs only when the mutex is handed over by the process that started it.
struct DirectStart {
  HANDLE reading = nullptr;
  Process copy;
};

DirectStart StartWorkingCopyForm(bool quiet) {
  WorkingCopyStart start = StartWorkingCopy(Installed(L"Uninst.exe"), kUninstallKeyName, kTitle, kUninstallCode, quiet);
  Check(start.piped, "a pipe");
  Check(start.started, "the working-copy form started");
  return {start.reports, {start.process, start.pid}};
}

std::vector<DWORD> ReadAllReports(HANDLE reading) {
  std::vector<DWORD> values;
  DWORD value = 0, got = 0;
  while (ReadFile(reading, &value, sizeof value, &got, nullptr) && got == sizeof value) values.push_back(value);
  CloseHandle(reading);
  return values;
}

}  // namespace

void RoadNoMutex() {
  Step("nobody holds the mutex");
  DirectStart direct = StartWorkingCopyForm(true);
  std::vector<DWORD> reports = ReadAllReports(direct.reading);
  DWORD code = AwaitExit(direct.copy, "the working copy");
  Check(code == 1618, "exit code " + std::to_string(code) + ", want 1618");
  Check(reports == std::vector<DWORD>{1618}, "it reports 1618 and nothing else");
  CheckInstalledTree();
  Check(EntryExists(), "the entry stays");

  // A wizard that waits for its user holds no mutex: a quiet run does, here the test copy of the
  // setup program stopped at its first record of the journal, before it has changed anything.
  Step("another installation holds the mutex (a quiet setup program at its first step)");
  const std::set<std::wstring> staging = StagingFolders(L"Quillon_Setup");
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, L"QuillonJournalStopped");
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", L"record:0");
  Process setup = Run(L"\"" + BuildPath(L"tests\\e2e\\stops\\Quillon_Setup.exe") + L"\" /quiet");
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", nullptr);
  HANDLE both[2] = {stopped, setup.handle};
  Check(setup.handle && WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0,
        "the second setup program waits at its first step");
  HANDLE probe = CreateMutexW(nullptr, FALSE, expected::kInstallationMutex);
  Check(probe && WaitForSingleObject(probe, 0) == WAIT_TIMEOUT, "the mutex is held meanwhile");
  if (probe) CloseHandle(probe);
  DirectStart held = StartWorkingCopyForm(true);
  reports = ReadAllReports(held.reading);
  code = AwaitExit(held.copy, "the working copy");
  Check(code == 1618, "exit code " + std::to_string(code) + ", want 1618");
  Check(!reports.empty() && reports.back() == 1618, "it reports 1618");
  CheckInstalledTree();
  Check(EntryExists(), "the entry stays");
  if (setup.handle) TerminateProcess(setup.handle, 1);
  AwaitExit(setup, "the second setup program");
  CloseHandle(stopped);
  for (const std::wstring& folder : StagingFolders(L"Quillon_Setup")) {
    if (!staging.count(folder)) RemoveTreeWithLinks(folder);
  }
}

// The caller reads the uninstaller's output: the pipe ends with the first process, although the
// working copy still shows its last box.
void RoadOutputPipe() {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr, writing = nullptr;
  Check(CreatePipe(&reading, &writing, &inheritable, 0) != 0, "a pipe for the output");
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  std::wstring command = EntryValue(L"UninstallString");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writing;
  si.hStdError = writing;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  Check(CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0,
        "the registered command started with its output in a pipe");
  CloseHandle(writing);
  if (pi.hThread) CloseHandle(pi.hThread);
  Process first{pi.hProcess, pi.dwProcessId};
  HWND confirm = WaitForWindowOf(first.pid, first.handle, false, 30000);
  Check(confirm != nullptr, "the uninstaller asks");
  if (confirm) PostMessageW(GetDlgItem(confirm, IDYES), BM_CLICK, 0, 0);
  DWORD code = AwaitExit(first, "the first process");
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  // The working copy's last box is up now, or about to be.
  DWORD copyPid = 0;
  HWND box = nullptr;
  for (DWORD start = GetTickCount(); !box && GetTickCount() - start < 30000; Sleep(50)) {
    box = FindWindowW(L"#32770", kTitle);
    if (box) GetWindowThreadProcessId(box, &copyPid);
  }
  Check(box != nullptr, "the working copy shows its last box");
  // A read that returns at once: the pipe is broken, no process but the ended one had it.
  DWORD available = 0;
  bool ended = false;
  for (int i = 0; i < 50 && !ended; ++i, Sleep(20)) {
    ended = !PeekNamedPipe(reading, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
  }
  Check(ended, "the output pipe ended with the first process, while the working copy's box is up");
  CloseHandle(reading);
  if (box) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  HANDLE copy = copyPid ? OpenProcess(SYNCHRONIZE, FALSE, copyPid) : nullptr;
  if (copy) {
    WaitForSingleObject(copy, 30000);
    CloseHandle(copy);
  }
  CheckNothingLeft("read through a pipe");
}

// DisplayName and the title in the command changed, and both shortcut files renamed by the user
// (to neither title): the shortcuts are found by their target, not by a name.
void RoadRetitled() {
  const std::wstring retitled = L"Lockmere Renamed 2";
  HKEY key = nullptr;
  Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS, "entry opened");
  RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(retitled.c_str()),
                 static_cast<DWORD>((retitled.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  std::wstring command = QuietCommand();
  const std::wstring quotedTitle = L"\"" + std::wstring(kTitle) + L"\"";
  const size_t at = command.find(quotedTitle);
  Check(at != std::wstring::npos, "the command holds the title");
  if (at != std::wstring::npos) command.replace(at, quotedTitle.size(), L"\"" + retitled + L"\"");
  const std::wstring renamedStartMenu = SpecialFolder(CSIDL_PROGRAMS) + L"\\USB protection.lnk";
  const std::wstring renamedDesktop = SpecialFolder(CSIDL_DESKTOP) + L"\\My drives (Lockmere).lnk";
  Check(MoveFileW(StartMenuShortcut().c_str(), renamedStartMenu.c_str()) &&
            MoveFileW(DesktopShortcut().c_str(), renamedDesktop.c_str()),
        "both shortcut files renamed");
  CheckShortcut(renamedStartMenu);
  CheckShortcut(renamedDesktop);
  bool shown = false;
  DWORD code = RunWatched(command, &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!Exists(renamedStartMenu) && !Exists(renamedDesktop), "both renamed shortcuts gone");
  CheckNothingLeft("retitled");
  DeleteFileW(renamedStartMenu.c_str());
  DeleteFileW(renamedDesktop.c_str());
}

// ---- Links ----

namespace {

const char kUsersText[] = "the user's own text";

// A user's folder holding files of the product's names, and what it held.
struct UserFolder {
  std::wstring path;
  std::vector<std::wstring> names;
  explicit UserFolder(const std::wstring& where) : path(where) {
    RemoveTreeWithLinks(path);
    CreateDirectoryW(path.c_str(), nullptr);
    for (const wchar_t* name : {L"Readme.txt", L"default.ini", L"english.ini", L"setting.ini", L"Lockmere.exe"}) {
      WriteAll(path + L"\\" + name, kUsersText);
      names.push_back(name);
    }
  }
  void CheckUntouched(const std::string& what) const {
    bool same = FolderEntries(path).size() == names.size();
    for (const std::wstring& name : names) same = same && ReadAll(path + L"\\" + name).size() == sizeof kUsersText - 1;
    Check(same, "the user's files untouched (" + what + ")");
  }
};

// The whole product tree, listed with each file's bytes, to tell "nothing changed".
std::vector<std::pair<std::wstring, std::vector<unsigned char>>> TreeState(const std::wstring& root) {
  std::vector<std::pair<std::wstring, std::vector<unsigned char>>> state;
  std::vector<std::wstring> folders = {root};
  while (!folders.empty()) {
    std::wstring folder = folders.back();
    folders.pop_back();
    for (const std::wstring& name : FolderEntries(folder)) {
      const std::wstring path = folder + L"\\" + name;
      if (IsFolder(path)) {
        folders.push_back(path);
        state.push_back({path, {}});
      } else {
        state.push_back({path, ReadAll(path)});
      }
    }
  }
  return state;
}

// The quiet setup program meets the link: 1603, the log names it, nothing written.
void ExpectSetupRefuses(const std::wstring& link, const std::string& what) {
  const std::wstring log = TempFolder() + L"link-setup.log";
  DeleteFileW(log.c_str());
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /log \"" + log + L"\""), &shown);
  Check(code == 1603, what + ": exit code " + std::to_string(code) + ", want 1603");
  std::vector<unsigned char> bytes = ReadAll(log);
  std::string text(bytes.begin(), bytes.end());
  Check(text.find(Narrow(link)) != std::string::npos && text.find("link or junction") != std::string::npos,
        what + ": the log names the link");
  Check(text.find("copied ") == std::string::npos && text.find("install folder:") == std::string::npos,
        what + ": it stopped before the first write");
  DeleteFileW(log.c_str());
}

}  // namespace

void RoadLinks() {
  const std::wstring user = TempFolder() + L"a user's folder";
  const std::wstring moved = ProgramFiles() + L"\\moved by the user";

  Step("installation: VELTO, then the install folder, is a link to a user's folder");
  for (int level = 0; level < 2; ++level) {
    CleanMachine();
    UserFolder mine(user);
    const std::wstring link = level == 0 ? VendorFolder() : InstallFolder();
    if (level == 1) CreateDirectoryW(VendorFolder().c_str(), nullptr);
    Check(MakeLink(LinkKind::kFolder, link, user), "the link is made");
    ExpectSetupRefuses(link, level == 0 ? "VELTO a link" : "the install folder a link");
    mine.CheckUntouched("installation");
    Check(!EntryExists() && !Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "no entry, no shortcut");
    RemoveTreeWithLinks(link);
  }
  CleanMachine();

  Step("over-installation: a link in place of VELTO, the install folder, a component folder, one file");
  const struct {
    const char* what;
    std::wstring replaced;
    bool folder;
  } cases[] = {
      {"VELTO", VendorFolder(), true},
      {"the install folder", InstallFolder(), true},
      {"Tallen\\extra", Installed(L"Tallen\\extra"), true},
      {"Readme.txt", Installed(L"Readme.txt"), false},
  };
  for (const auto& c : cases) {
    if (!InstallQuietly()) return;
    UserFolder mine(user);
    // VELTO and the install folder move away whole, the link leading to them: what is behind the
    // link is the product itself. A component folder or a file is replaced by a link to the user's.
    const bool whole = c.replaced == VendorFolder() || c.replaced == InstallFolder();
    if (whole) {
      RemoveTreeWithLinks(moved);
      Check(MoveFileW(c.replaced.c_str(), moved.c_str()) != 0, "the folder moved away");
    } else {
      RemoveTree(c.replaced);
    }
    const std::wstring target = whole ? moved : c.folder ? user : user + L"\\Readme.txt";
    Check(MakeLink(c.folder ? LinkKind::kFolder : LinkKind::kFile, c.replaced, target), std::string("link: ") + c.what);
    const auto before = TreeState(whole ? moved : InstallFolder());
    const std::wstring entryBefore = EntryValue(L"DisplayVersion");
    ExpectSetupRefuses(c.replaced, std::string("over-installation, ") + c.what);
    mine.CheckUntouched(std::string("over-installation, ") + c.what);
    Check(TreeState(whole ? moved : InstallFolder()) == before, std::string("nothing changed: ") + c.what);
    Check(EntryExists() && EntryValue(L"DisplayVersion") == entryBefore, "the entry as it was");

    Step("removal with that link in place");
    bool shown = false;
    DWORD code = RunWatched(QuietCommand(), &shown);
    mine.CheckUntouched(std::string("removal, ") + c.what);
    if (whole) {
      // The product is behind the link: never a success, never without the entry.
      Check(code == 1603, std::string("removal: exit code ") + std::to_string(code) + ", want 1603");
      Check(EntryExists(), "the entry stays while the product's files are left");
      Check(TreeState(moved) == before, "nothing behind the link was deleted");
      RemoveTreeWithLinks(c.replaced);
      Check(MoveFileW(moved.c_str(), c.replaced.c_str()) != 0, "the folder moved back");
      ForgetWorkingCopies();
      code = RunWatched(QuietCommand(), &shown);
      Check(code == 0, std::string("removal once the link is gone: exit code ") + std::to_string(code));
      CheckNothingLeft(c.what);
    } else {
      // The link stands where a product file or folder was: left as it is, and the rest goes.
      Check(code == 0, std::string("removal: exit code ") + std::to_string(code) + ", want 0");
      Check(!EntryExists(), "the entry goes: no file of the product is left");
      Check(Exists(c.replaced), "the link stays where it was");
    }
    RemoveTreeWithLinks(VendorFolder());
    ForgetWorkingCopies();
  }
  RemoveTreeWithLinks(user);
  CleanMachine();
}

// The wizard's failure page names the link.
void RoadLinkWizard() {
  const std::wstring user = TempFolder() + L"a user's folder";
  UserFolder mine(user);
  Check(MakeLink(LinkKind::kFolder, VendorFolder(), user), "VELTO is a link");
  if (!Start(SetupExe(L"Quillon_Setup.exe")) || !OpenWizard()) return;
  WalkToConfirmation(true, false);
  InstallFromConfirmation(false);
  Check(WaitForHeading(kFailedPage, 60000), "the failure page");
  const std::wstring text = Text(Item(IDC_MESSAGE));
  Check(text.find(VendorFolder()) != std::wstring::npos, "the failure page names the link: " + Narrow(text));
  const std::wstring says = expected::kLinkOrJunction.In(*g_UiLanguage);
  Check(text.find(says) != std::wstring::npos, "and says it is a link");
  Screenshot("page6-link");
  Click(IDC_NEXT, true);
  DWORD code = WaitForExit(30000);
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  mine.CheckUntouched("the wizard");
  RemoveTreeWithLinks(VendorFolder());
  RemoveTreeWithLinks(user);
}

// The registered removal where the temporary folder cannot be used: missing, a relative
// "%SystemRoot%\Temp" stored unexpanded, a missing folder under system32. Nothing is removed
// (1603), and the log names the temporary folder, the step and the system's text; so does the box
// of a removal that shows boxes.
void RoadUnusableTemp() {
  const std::wstring desktop = SpecialFolder(CSIDL_DESKTOP);
  const std::wstring log = desktop + L"\\quillon removal.log";
  const std::string pathNotFound = ": error 3: " + Utf8(SystemText(ERROR_PATH_NOT_FOUND));
  const struct {
    const char* what;
    std::wstring temp;    // TMP and TEMP
    std::wstring shown;   // how the temporary folder is named: its path, or a part of it
  } cases[] = {
      {"a temporary folder that is missing", desktop + L"\\no such temp", desktop + L"\\no such temp"},
      {"an unexpanded %SystemRoot%\\Temp", L"%SystemRoot%\\Temp", L"%SystemRoot%\\Temp"},
      {"a missing folder under system32", SpecialFolder(CSIDL_SYSTEM) + L"\\no such temp",
       SpecialFolder(CSIDL_SYSTEM) + L"\\no such temp"},
  };
  for (const auto& c : cases) {
    Step(c.what);
    std::vector<wchar_t> environment = EnvironmentWith({L"TMP=" + c.temp, L"TEMP=" + c.temp});
    DeleteFileW(log.c_str());
    bool shown = false;
    DWORD code = RunWatched(QuietCommand() + L" /log \"" + log + L"\"", &shown, &environment, true);
    Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
    Check(!shown, "no window and no box appeared at any moment");
    Check(EntryExists() && Exists(Installed(L"Lockmere.exe")) && Exists(Installed(L"Uninst.exe")),
          "nothing of the product was removed");
    const std::string text = ReadLog(log);
    const std::vector<std::string> failures = FailureLines(text);
    for (const std::string& line : failures) printf("  %s\n", line.c_str());
    const std::string where = "FAILED the working copy could not be prepared in the temporary folder ";
    const std::string step = "FAILED create the working folder in the temporary folder: ";
    bool named = false, stepped = false;
    for (const std::string& line : failures) {
      if (line.compare(0, where.size(), where) == 0 && line.find(Utf8(c.shown)) != std::string::npos) named = true;
      if (line.compare(0, step.size(), step) == 0 && line.find(Utf8(c.shown)) != std::string::npos &&
          line.size() > pathNotFound.size() &&
          line.compare(line.size() - pathNotFound.size(), pathNotFound.size(), pathNotFound) == 0) {
        stepped = true;
      }
    }
    Check(named, "the log names the temporary folder (" + Narrow(c.shown) + ")\n" + text);
    Check(stepped, "the log names the step, the folder and the system's text (" + pathNotFound + ")\n" + text);
  }

  // With boxes: confirmed, then the box says what the log says.
  Step("the box of a removal that shows boxes");
  std::vector<wchar_t> environment = EnvironmentWith({L"TMP=" + cases[0].temp, L"TEMP=" + cases[0].temp});
  DeleteFileW(log.c_str());
  Process removal = Run(EntryValue(L"UninstallString") + L" /log \"" + log + L"\"", &environment);
  HWND confirm = WaitForWindowOf(removal.pid, removal.handle, false, 30000);
  Check(confirm != nullptr, "the removal asks first");
  if (confirm) PostMessageW(GetDlgItem(confirm, IDYES), BM_CLICK, 0, 0);
  HWND box = nullptr;
  for (DWORD start = GetTickCount(); confirm && !box && GetTickCount() - start < 30000; Sleep(50)) {
    HWND found = WaitForWindowOf(removal.pid, removal.handle, false, 1000);
    if (found && found != confirm) box = found;
  }
  Check(box != nullptr, "a box follows the confirmation");
  if (box) {
    const std::wstring said = Text(GetDlgItem(box, 0xFFFF));
    printf("  the box says: %s\n", Narrow(said).c_str());
    Check(said.find(cases[0].temp) != std::wstring::npos, "the box names the temporary folder: " + Narrow(said));
    Check(said.find(SystemText(ERROR_PATH_NOT_FOUND)) != std::wstring::npos,
          "the box gives the system's text: " + Narrow(said));
    CheckStartsWith(said, expected::kCannotPrepareCause.In(*g_UiLanguage), "the box's text");
    Check(said.find(L"\n\n" + std::wstring(expected::kLogLocationStart.In(*g_UiLanguage)) + L"\n") != std::wstring::npos,
          "the box says where the run's log is: " + Narrow(said));
    Check(said.find(log) != std::wstring::npos, "the box names the log it was given: " + Narrow(said));
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  DWORD code = AwaitExit(removal, "the removal with boxes");
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  Check(EntryExists() && Exists(Installed(L"Lockmere.exe")), "nothing of the product was removed");
  DeleteFileW(log.c_str());
  Check(!Exists(cases[0].temp), "nothing was made where the missing temporary folder was said to be");
}

int RunRemovalRoad(const Road& road) {
  CleanMachine();
  ForgetWorkingCopies();
  if (!(road.flags & kRoadInstalledFirst) || InstallQuietly()) road.steps();
  // The restart roads leave what goes at the restart for the restart.
  if (!(road.flags & kRoadLeavesRestart)) {
    CleanMachine();
    ForgetWorkingCopies();
  }
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
