// The deployment roads: the setup program and its uninstaller run as the deployment engines run
// them. On a window station that no person sees (as a service's, in session 0), with retries
// that name the same log, with mistaken command lines, and with the log read afterwards.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/links.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

// RunHidden gets 12000 ms for these runs, a little more than this: a run that ends by itself after
// 11 s keeps its real exit code and still fails the time check.
constexpr DWORD kPromptlyMs = 10000;  // "at once": well within any engine's patience

// A window station without WSF_VISIBLE and its desktop, made once for the driver's run.
const wchar_t kHiddenStation[] = L"QuillonDeployHidden";
// Empty until both the station and its desktop exist, then "QuillonDeployHidden\Default", the
// station\desktop form that STARTUPINFOW::lpDesktop takes. MakeHiddenDesktop reads it as its
// "already made" mark.
std::wstring g_HiddenDesktop;

// Later calls return at the first line. A failure leaves the name empty, so the next RunHidden
// tries again and reports again.
bool MakeHiddenDesktop() {
  if (!g_HiddenDesktop.empty()) return true;
  HWINSTA own = GetProcessWindowStation();
  HWINSTA hidden = CreateWindowStationW(kHiddenStation, 0, WINSTA_ALL_ACCESS, nullptr);
  Check(hidden != nullptr, "a window station without WSF_VISIBLE is made (error " + std::to_string(GetLastError()) + ")");
  if (!hidden) return false;
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  // The roads rest on this flag being absent. With it set, the setup program would be right to
  // report a visible desktop, and the checks on its log would mean nothing.
  Check(GetUserObjectInformationW(hidden, UOI_FLAGS, &flags, sizeof flags, &needed) && !(flags.dwFlags & WSF_VISIBLE),
        "the new window station is not visible");
  // A desktop is made on the process's own window station: switch there for the moment.
  HDESK desktop = nullptr;
  if (SetProcessWindowStation(hidden)) {
    desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    // Done whether or not the desktop was made. A process started without lpDesktop inherits the
    // driver's station, so staying on the hidden one would hide the later runs too.
    SetProcessWindowStation(own);
  }
  Check(desktop != nullptr, "a desktop on it is made");
  if (!desktop) return false;
  g_HiddenDesktop = std::wstring(kHiddenStation) + L"\\Default";
  // A station and its desktop go away with the last handle to them, and the stored name would then
  // lead nowhere.
  return true;  // both handles stay open for the driver's run
}

// The command started on the hidden desktop; its exit code, and in *ms how long it ran. A run
// still going after timeoutMs is ended (code 99) and reported.
DWORD RunHidden(std::wstring command, DWORD timeoutMs, DWORD* ms, const std::string& what) {
  *ms = 0;
  // Nothing was started: *ms stays 0, so a caller's time check passes and its exit code check is
  // the one that fails.
  if (!MakeHiddenDesktop()) return 99;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.lpDesktop = &g_HiddenDesktop[0];
  PROCESS_INFORMATION pi{};
  // The difference of two unsigned tick counts stays right even when the counter wraps between
  // them.
  const DWORD start = GetTickCount();
  // CreateProcessW may write into its command line, so it gets the buffer of this function's own
  // copy.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Check(false, "start on the hidden desktop: " + Narrow(command));
    return 99;
  }
  CloseHandle(pi.hThread);
  // 99 stands for "no exit code of its own": it is what the caller gets when the run had to be
  // ended or its code cannot be read.
  DWORD code = 99;
  if (WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    Check(false, what + ": still running after " + std::to_string(timeoutMs) + " ms, waiting for nobody");
    TerminateProcess(pi.hProcess, 99);
    // TerminateProcess only begins the end. The wait lets the process let go of its files before
    // the next step looks at them or deletes them.
    WaitForSingleObject(pi.hProcess, 5000);
  } else {
    GetExitCodeProcess(pi.hProcess, &code);
  }
  *ms = GetTickCount() - start;
  CloseHandle(pi.hProcess);
  return code;
}

// The name holds a space on purpose or not, it needs Quoted in a command line: bare, it would
// arrive as two arguments.
std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\deploy run.log"; }
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Asks about the driver's own process and lets that stand for the setup program's, which holds
// while both are 32-bit programs. A failed call counts as "no".
bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Splits at CR LF. Empty lines are kept, and text after the last line end is dropped:
// "a\r\nb\r\nc" gives "a" and "b".
std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(log.substr(start, end - start));
  }
  return lines;
}

// A line's text after its "YYYY-MM-DD hh:mm:ss.mmm " time.
std::string AfterTime(const std::string& line) { return line.size() > 24 ? line.substr(24) : ""; }

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Text too short for the whole range gives false, before any character is read.
bool Digits(const std::string& text, size_t at, size_t count) {
  if (text.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The log's first lines: the program and its command line, then where it ran.
void CheckFirstLines(const std::string& log, const std::wstring& arguments, bool desktopVisible) {
  const std::vector<std::string> lines = LogLines(log);
  Check(lines.size() >= 6, "the log has its six first lines");
  if (lines.size() < 6) return;
  const std::string first = AfterTime(lines[0]);
  Check(first.rfind(Narrow(kTitle) + " setup, version " + Narrow(expected::kVersionNumber) + "; command line: ", 0) == 0,
        "line 1: " + first);
  Check(first.find(Utf8(arguments)) != std::string::npos, "line 1 holds the arguments: " + first);
  // local time: 2026-12-18 22:30:01 UTC+00:00
  const std::string time = AfterTime(lines[1]);
  const std::string timeHead = "local time: ";
  Check(time.rfind(timeHead, 0) == 0 && Digits(time, 12, 4) && time[16] == '-' && Digits(time, 17, 2) &&
            Digits(time, 23, 2) && time.compare(31, 4, " UTC") == 0 && (time[35] == '+' || time[35] == '-') &&
            Digits(time, 36, 2) && time[38] == ':' && Digits(time, 39, 2) && time.size() == 41,
        "line 2, the local time with its offset: " + time);
  const std::string windows = AfterTime(lines[2]);
  Check(windows.rfind("Windows: version ", 0) == 0 && windows.find(", build ") != std::string::npos,
        "line 3, the version and build: " + windows);
  const std::string platform = AfterTime(lines[3]);
  CheckText(std::wstring(platform.begin(), platform.end()),
            RunsUnderWow64() ? L"platform: 32-bit program on 64-bit Windows (WOW64)"
                             : L"platform: 32-bit program on 32-bit Windows",
            "line 4");
  const std::string account = AfterTime(lines[4]);
  Check(account.rfind("account: ", 0) == 0 && account.find(" (S-1-5-") != std::string::npos &&
            (account.find("), elevated") != std::string::npos || account.find("), not elevated") != std::string::npos),
        "line 5, the account and its elevation: " + account);
  const std::string desktop = AfterTime(lines[5]);
  Check(desktop == (desktopVisible ? "desktop: visible" : "desktop: not visible (nobody can see a window)"),
        "line 6: " + desktop);
}

// Staging folders are compared with the set taken at the road's start, so one that was there
// already is not blamed on the run. The install folder and the entry must be absent altogether, so
// this can be used only before a road installs the product.
void CheckNothingStaged(const std::set<std::wstring>& before) {
  Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");
  Check(!Exists(InstallFolder()) && !EntryExists(), "nothing installed");
}

}  // namespace

// ---- On a window station that nobody sees ----

void HiddenRefusedRoad() {
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  // The silent switches of other installers, which administrators try first.
  for (const wchar_t* arguments : {L"/S", L"/VERYSILENT", L"/qn", L"/silent /norestart", L"/quiet /?", L"/?"}) {
    Step(("hidden desktop, refused at once: " + Narrow(arguments)).c_str());
    DWORD ms = 0;
    DWORD code = RunHidden(SetupCommand(arguments), 12000, &ms, Narrow(arguments));
    Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
    Check(ms < kPromptlyMs, "ended after " + std::to_string(ms) + " ms");
    printf("hidden desktop: %s exited %lu after %lu ms\n", Narrow(arguments).c_str(), code, ms);
    CheckNothingStaged(before);
  }

  Step("hidden desktop, no switch: nobody would see the wizard");
  DeleteFileW(LogPath().c_str());
  DWORD ms = 0;
  DWORD code = RunHidden(SetupCommand(L"/log " + Quoted(LogPath())), 12000, &ms, "no switch");
  Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
  Check(ms < kPromptlyMs, "ended after " + std::to_string(ms) + " ms");
  CheckNothingStaged(before);
  const std::string log = ReadLog(LogPath());
  CheckFirstLines(log, L"/log", false);
  CheckLogHas(log, L"no visible desktop", "says why");
  CheckLogHas(log, L"/quiet or /passive", "names the switches that work");
  CheckLogHas(log, L"exit code 1639", "gives the exit code");

  Step("hidden desktop, the uninstaller's refused command line");
  const std::wstring uninstaller = BuildPath(L"payload/Uninst.exe");
  code = RunHidden(L"\"" + uninstaller + L"\" /bogus", 12000, &ms, "the uninstaller refused");
  Check(code == 1639, "the uninstaller exits 1639, got " + std::to_string(code));
  Check(ms < kPromptlyMs, "ended after " + std::to_string(ms) + " ms");
  DeleteFileW(LogPath().c_str());
}

void HiddenPassiveRoad() {
  Step("hidden desktop, /passive installs");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  DWORD ms = 0;
  DWORD code = RunHidden(SetupCommand(L"/passive"), 60000, &ms, "/passive");
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  printf("hidden desktop: /passive exited %lu after %lu ms\n", code, ms);
  Check(StagingFolders(L"Quillon_Setup") == before, "the staging folder is removed");
  CheckInstalledTree();
  CheckShortcut(StartMenuShortcut());
  CheckShortcut(DesktopShortcut());
  CheckUninstallEntry();

  Step("hidden desktop, the registered command removes without its question");
  const std::wstring command = [] {
    wchar_t data[1024] = L"";
    DWORD bytes = sizeof data - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegQueryValueExW(key, L"UninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes);
      RegCloseKey(key);
    }
    return std::wstring(data);
  }();
  DeleteFileW(LogPath().c_str());
  code = RunHidden(command + L" /log " + Quoted(LogPath()), 60000, &ms, "the uninstaller");
  Check(code == 0, "the removal exits 0, got " + std::to_string(code));
  Check(!Exists(InstallFolder()), "the install folder is gone");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "the shortcuts are gone");
  Check(!EntryExists(), "the entry is gone");
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"desktop: not visible", "says that no desktop was visible");
  // Each removal step is a line.
  CheckLogHas(log, L"removed " + InstallFolder() + L"\\Lockmere.exe", "names a removed file");
  CheckLogHas(log, L"removed " + InstallFolder(), "names the removed install folder");
  CheckLogHas(log, L"removed the shortcut " + StartMenuShortcut(), "names the removed Start-menu shortcut");
  CheckLogHas(log, L"removed the shortcut " + DesktopShortcut(), "names the removed desktop shortcut");
  CheckLogHas(log, std::wstring(L"uninstall entry deleted: HKEY_LOCAL_MACHINE\\SOFTWARE\\") +
                       (RunsUnderWow64() ? L"WOW6432Node\\" : L"") + L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                       kUninstallKeyName,
              "names the removed entry where it really was");
  DeleteFileW(LogPath().c_str());
}

// ---- Logs ----

// A retry while the first run installs names the same log: the first run's log stays whole. The
// first run's worker is held at its progress page meanwhile, so that however slow or fast the
// machine, it is still working, with its mutex and its log, through every retry.
void RetryRoad() {
  Step("a first run installs with a log");
  DeleteFileW(LogPath().c_str());
  Process first = Run(SetupCommand(L"/passive /log " + Quoted(LogPath())));
  HWND wizard = WaitForWindowOf(first.pid, first.handle, true, 60000);
  Check(wizard != nullptr, "the first run's wizard");
  std::vector<HANDLE> worker;
  if (wizard) worker = HoldThreadsOf(first.pid, GetWindowThreadProcessId(wizard, nullptr));
  Check(!worker.empty(), "the first run's worker is held");
  auto firstRunWorking = [&] {
    return wizard && WaitForSingleObject(first.handle, 0) == WAIT_TIMEOUT && InstallationMutexExists() &&
           WindowText(GetDlgItem(wizard, IDC_TITLE)) == ProgressHeading();
  };
  Check(firstRunWorking(), "the first run is at its progress page and holds the mutex");

  Step("retries with the same log, refused with 1618");
  for (int retry = 0; retry < 3; ++retry) {
    bool shown = false;
    DWORD code = RunWatched(SetupCommand(L"/quiet /log " + Quoted(LogPath())), &shown);
    Check(code == 1618, "the retry exits 1618, got " + std::to_string(code));
    Check(!shown, "the retry shows nothing");
  }
  // The uninstaller too: refused before it opens its log.
  {
    bool shown = false;
    const std::wstring uninstaller = L"\"" + BuildPath(L"payload/Uninst.exe") + L"\" \"" + kUninstallKeyName +
                                     L"\" \"" + kTitle + L"\" \"" + kUninstallCode + L"\"";
    DWORD code = RunWatched(uninstaller + L" /quiet /log " + Quoted(LogPath()), &shown);
    Check(code == 1618, "the uninstaller exits 1618, got " + std::to_string(code));
    Check(!shown, "the uninstaller shows nothing");
  }
  // Held without write sharing while it runs: nobody else can replace or extend it.
  HANDLE writer = CreateFileW(LogPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  Check(writer == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION,
        "the running run's log cannot be opened for writing (error " + std::to_string(error) + ")");
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  HANDLE reader = CreateFileW(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  Check(reader != INVALID_HANDLE_VALUE, "the running run's log can be read");
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  Check(firstRunWorking(), "the first run was still working all the while");

  ReleaseThreads(worker);
  DWORD code = AwaitExit(first, "the first run");
  Check(code == 0, "the first run installs, got " + std::to_string(code));
  const std::string log = ReadLog(LogPath());
  CheckFirstLines(log, L"/passive /log", true);
  Check(Count(log, "command line: ") == 1, "the log holds one run's lines only");
  Check(log.find("/quiet") == std::string::npos, "no line of a retry");
  CheckLogHas(log, L"exit code 0", "ends with the first run's outcome");
  CheckInstalledTree();
  DeleteFileW(LogPath().c_str());
}

void LogsRoad() {
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  struct Refused {
    const wchar_t* arguments;  // the log is added after them
    const wchar_t* refused;
  } refusals[] = {
      {L"/quiet /bogus", L"/bogus"},
      {L"/quiet /?", L"/?"},
      {L"/help /quiet", L"/help"},
  };
  for (const Refused& r : refusals) {
    Step(("a refused command line writes its log: " + Narrow(r.arguments)).c_str());
    // An older run's log, which must not be taken for this run's.
    WriteAll(LogPath(), "\xEF\xBB\xBF" "2026-01-01 00:00:00.000 outcome: installed; exit code 0\r\n");
    bool shown = false;
    DWORD code = RunWatched(SetupCommand(std::wstring(r.arguments) + L" /log " + Quoted(LogPath())), &shown);
    Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
    Check(!shown, "nothing shown");
    CheckNothingStaged(before);
    const std::string log = ReadLog(LogPath());
    CheckFirstLines(log, r.arguments, true);
    CheckLogHas(log, std::wstring(L"refused argument: ") + r.refused, "names the refused argument");
    CheckLogHas(log, L"exit code 1639", "gives the exit code");
    Check(log.find("exit code 0") == std::string::npos, "the older run's log is gone");
  }

  Step("a log inside the install folder is refused before anything is opened");
  const std::wstring installedLog = InstallFolder() + L"\\Readme.txt";
  for (const std::wstring& path : {InstallFolder() + L"\\setup.log", installedLog}) {
    bool shown = false;
    DWORD code = RunWatched(SetupCommand(L"/quiet /log " + Quoted(path)), &shown);
    Check(code == 1622, "exit code " + std::to_string(code) + ", want 1622: " + Narrow(path));
    Check(!shown, "nothing shown");
    CheckNothingStaged(before);
  }

  Step("a quiet installation with a log: its first lines");
  DeleteFileW(LogPath().c_str());
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /log " + Quoted(LogPath())), &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  const std::string log = ReadLog(LogPath());
  CheckFirstLines(log, L"/quiet /log", true);
  const std::wstring entry = std::wstring(L"uninstall entry: HKEY_LOCAL_MACHINE\\SOFTWARE\\") +
                             (RunsUnderWow64() ? L"WOW6432Node\\" : L"") +
                             L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kUninstallKeyName;
  CheckLogHas(log, entry, "names the entry where it really is");
  // For the record of the run: the first lines as written.
  const std::vector<std::string> lines = LogLines(log);
  for (size_t i = 0; i < lines.size() && i < 6; ++i) printf("log line %zu: %s\n", i + 1, lines[i].c_str());

  Step("with the product installed, a log naming an installed file");
  const std::vector<unsigned char> readme = ReadAll(installedLog);
  for (const std::wstring& path : {installedLog, InstallFolder() + L"\\no such\\..\\README.TXT"}) {
    code = RunWatched(SetupCommand(L"/quiet /log " + Quoted(path)), &shown);
    Check(code == 1622, "exit code " + std::to_string(code) + ", want 1622: " + Narrow(path));
    Check(!shown, "nothing shown");
  }
  Check(!readme.empty() && ReadAll(installedLog) == readme, "the installed file is unchanged");

  Step("the same files however spelled: judged by what they open");
  const std::wstring newLog = InstallFolder() + L"\\new.log";
  const std::wstring link = TempFolder() + L"deploy-log-link";
  RemoveTreeWithLinks(link);
  Check(MakeLink(LinkKind::kFolder, link, InstallFolder()), "a folder link to the install folder");
  const std::wstring drive = MapDriveLetter(VendorFolder());
  Check(!drive.empty(), "a second drive letter for the vendor folder");
  const std::wstring below = InstallFolder().substr(VendorFolder().size());  // "\Quillon_Ver..."
  const struct {
    const char* what;
    std::wstring path;
    std::wstring folder;  // the folder the run starts in; empty: the driver's
  } spellings[] = {
      {"\\\\?\\ and an installed file", L"\\\\?\\" + installedLog, L""},
      {"\\\\?\\ and a new file", L"\\\\?\\" + newLog, L""},
      {"another drive letter", drive.empty() ? L"" : drive + below + L"\\Readme.txt", L""},
      {"a folder link", link + L"\\Readme.txt", L""},
      {"a folder link and a new file", link + L"\\new.log", L""},
      {"relative, from the install folder", L"Readme.txt", InstallFolder()},
      {"relative, a new file", L"new.log", InstallFolder()},
      {"Wine's Z:", WineUnixDrivePath(installedLog), L""},
  };
  for (const auto& s : spellings) {
    if (s.path.empty()) continue;  // Z: is Wine's alone
    wchar_t previous[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, previous);
    if (!s.folder.empty()) SetCurrentDirectoryW(s.folder.c_str());
    code = RunWatched(SetupCommand(L"/quiet /log " + Quoted(s.path)), &shown);
    SetCurrentDirectoryW(previous);
    Check(code == 1622, std::string(s.what) + ": exit code " + std::to_string(code) + ", want 1622");
    Check(!shown, std::string(s.what) + ": nothing shown");
    Check(ReadAll(installedLog) == readme, std::string(s.what) + ": the installed file is unchanged");
    Check(!Exists(newLog), std::string(s.what) + ": no new file in the install folder");
  }
  UnmapDriveLetter(drive);
  RemoveTreeWithLinks(link);
  Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder or kept copy is left");
  DeleteFileW(LogPath().c_str());

  Step("a quiet installation without /log: its own log in the temporary folder");
  const std::vector<std::wstring> earlier = DefaultLogs(L"Quillon_Setup");
  const std::vector<std::wstring> tempBefore = FolderEntries(TempFolder());
  code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  const std::vector<std::wstring> after = DefaultLogs(L"Quillon_Setup");
  // The temporary folder holds what it held and this run's log, nothing else: no staging folder,
  // and no older log went while fewer than the kept number were there.
  std::vector<std::wstring> added, gone;
  const std::vector<std::wstring> tempAfter = FolderEntries(TempFolder());
  for (const std::wstring& name : tempAfter) {
    if (std::find(tempBefore.begin(), tempBefore.end(), name) == tempBefore.end()) added.push_back(name);
  }
  for (const std::wstring& name : tempBefore) {
    if (std::find(tempAfter.begin(), tempAfter.end(), name) == tempAfter.end()) gone.push_back(name);
  }
  Check(added.size() == 1 && !after.empty() && added[0] == after.back(),
        "the run added its own log to the temporary folder and nothing else: " + std::to_string(added.size()));
  Check(gone.size() == (earlier.size() >= kDefaultLogsKept ? earlier.size() + 1 - kDefaultLogsKept : 0),
        "and took away only older logs beyond the kept number: " + std::to_string(gone.size()));
  Check(after.size() <= kDefaultLogsKept, "no more than " + std::to_string(kDefaultLogsKept) + " are kept");
  Check(!after.empty() && std::find(earlier.begin(), earlier.end(), after.back()) == earlier.end(),
        "the newest is this run's");
  const std::wstring own = NewestDefaultLog(L"Quillon_Setup");
  const std::string text = ReadLog(own);
  CheckFirstLines(text, L"/quiet", true);
  CheckLogHas(text, L"outcome: installed; exit code 0", "ends with the outcome");
  // For the record of the run: the first lines of a log of a run without /log.
  printf("default log: %s\n", Narrow(own).c_str());
  const std::vector<std::string> first = LogLines(text);
  for (size_t i = 0; i < first.size() && i < 15; ++i) printf("default log line %zu: %s\n", i + 1, first[i].c_str());

  Step("runs without /log keep only the newest logs");
  for (size_t run = 0; run <= kDefaultLogsKept; ++run) RunWatched(SetupCommand(L"/quiet /bogus"), &shown);
  const std::vector<std::wstring> bounded = DefaultLogs(L"Quillon_Setup");
  Check(bounded.size() == kDefaultLogsKept, "exactly " + std::to_string(kDefaultLogsKept) + " kept, got " +
                                                std::to_string(bounded.size()));
  Check(std::find(bounded.begin(), bounded.end(), own.substr(own.rfind(L'\\') + 1)) == bounded.end(),
        "the older ones went first");
}

int RunDeployRoad(const Road& road) {
  CleanMachine();
  road.steps();
  const int failures = g_Failures;
  CleanMachine();
  return failures ? 1 : 0;
}

}  // namespace e2e
