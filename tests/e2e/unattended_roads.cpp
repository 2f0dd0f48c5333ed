// The unattended roads: the setup program run with the switches that deployment tools use,
// with every top-level window of the process watched while it runs, its exit code, its log and
// the machine it leaves.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

struct UnattendedTexts {
  const wchar_t* usageStart;
  const wchar_t* alreadyRunning;
  const wchar_t* logFailedStart;
};

// Written out here independently of the string tables.
const UnattendedTexts kEnglishTexts = {
    L"Usage: Quillon_Setup.exe [/quiet | /passive] [/log <file>] [/norestart]",
    L"Another installation of Lockmere Ver.5.1.0 is in progress. Wait until it has finished, then try again.",
    L"The log file cannot be created, so nothing was installed:",
};
const UnattendedTexts kJapaneseTexts = {
    L"使い方: Quillon_Setup.exe [/quiet | /passive] [/log <ファイル>] [/norestart]",
    L"Lockmere Ver.5.1.0 の別のインストールが実行中です。終了するまで待ってから、もう一度お試しください。",
    L"ログ ファイルを作成できないため、何もインストールしませんでした:",
};
const UnattendedTexts& Texts() { return g_UiName == "ja" ? kJapaneseTexts : kEnglishTexts; }

struct Run {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

Run StartSetup(const std::wstring& arguments) {
  const std::wstring exe = BuildPath(L"Quillon_Setup.exe");
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Check(false, "start the setup program with " + Narrow(arguments));
    return {};
  }
  CloseHandle(pi.hThread);
  return {pi.hProcess, pi.dwProcessId};
}

struct WindowCount {
  DWORD pid;
  int visible;
};

BOOL CALLBACK CountVisible(HWND window, LPARAM lp) {
  auto* count = reinterpret_cast<WindowCount*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == count->pid && IsWindowVisible(window)) ++count->visible;
  return TRUE;
}

int VisibleWindows(DWORD pid) {
  WindowCount count{pid, 0};
  EnumWindows(CountVisible, reinterpret_cast<LPARAM>(&count));
  return count.visible;
}

// Waits for the run to end, looking at its top-level windows every few milliseconds; the exit
// code, and in *shown whether any window of it was ever visible.
DWORD AwaitSilently(Run& run, bool* shown) {
  *shown = false;
  DWORD code = 99;
  if (!run.process) return code;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(run.process, 5) == WAIT_TIMEOUT) {
    if (VisibleWindows(run.pid) > 0) *shown = true;
    if (GetTickCount() - start > 120000) {
      Check(false, "the setup program ended");
      TerminateProcess(run.process, 99);
      break;
    }
  }
  WaitForSingleObject(run.process, 5000);
  GetExitCodeProcess(run.process, &code);
  CloseHandle(run.process);
  run.process = nullptr;
  return code;
}

// A visible top-level window of the run: a box (no Next button) or the wizard.
struct FoundWindow {
  DWORD pid;
  bool wizard;
  HWND window;
};

BOOL CALLBACK FindRunWindow(HWND window, LPARAM lp) {
  auto* found = reinterpret_cast<FoundWindow*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != found->pid || !IsWindowVisible(window)) return TRUE;
  if ((GetDlgItem(window, IDC_NEXT) != nullptr) != found->wizard) return TRUE;
  found->window = window;
  return FALSE;
}

HWND WaitForRunWindow(const Run& run, bool wizard, DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20)) {
    FoundWindow found{run.pid, wizard, nullptr};
    EnumWindows(FindRunWindow, reinterpret_cast<LPARAM>(&found));
    if (found.window) {
      Sleep(150);  // let it finish drawing before it is read
      return found.window;
    }
    if (WaitForSingleObject(run.process, 0) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

DWORD AwaitExit(Run& run) {
  DWORD code = 99;
  if (WaitForSingleObject(run.process, 120000) != WAIT_OBJECT_0) {
    Check(false, "the setup program ended");
    TerminateProcess(run.process, 99);
    WaitForSingleObject(run.process, 5000);
  }
  GetExitCodeProcess(run.process, &code);
  CloseHandle(run.process);
  run.process = nullptr;
  return code;
}

std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\quillon setup.log"; }

// The log as text: UTF-8 after its byte-order mark, every line ended by CRLF.
std::string ReadLog(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  std::string text(bytes.begin(), bytes.end());
  Check(text.compare(0, 3, "\xEF\xBB\xBF") == 0, "the log starts with the UTF-8 byte-order mark");
  if (text.size() >= 3) text.erase(0, 3);
  Check(!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
        "the log's last line is ended");
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') {
      Check(false, "every line of the log ends with CRLF");
      break;
    }
  }
  return text;
}

std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  return out;
}

void CheckLogHas(const std::string& log, const std::wstring& what, const std::string& why) {
  Check(log.find(Utf8(what)) != std::string::npos, "the log " + why + ": " + Narrow(what));
}

bool EntryExists() {
  HKEY key = nullptr;
  bool exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return exists;
}

void CheckNothingInstalled() {
  Check(!Exists(InstallFolder()), "nothing installed");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "no shortcuts");
  Check(!EntryExists(), "no uninstall entry");
}

int QuietRoad() {
  Step("quiet installation with a log");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  DeleteFileW(LogPath().c_str());
  Run run = StartSetup(L"/quiet /norestart /log \"" + LogPath() + L"\"");
  bool shown = false;
  DWORD code = AwaitSilently(run, &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!shown, "no window appeared at any moment");
  Check(StagingFolders(L"Quillon_Setup") == before, "the staging folder is removed");

  Step("installed state");
  CheckInstalledTree();
  CheckShortcut(StartMenuShortcut());
  CheckShortcut(DesktopShortcut());
  CheckUninstallEntry();

  Step("the log");
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, InstallFolder(), "names the install folder");
  for (const PayloadRow& row : PayloadRows()) CheckLogHas(log, row.fileName, "names every payload file");
  CheckLogHas(log, StartMenuShortcut(), "names the Start-menu shortcut");
  CheckLogHas(log, DesktopShortcut(), "names the desktop shortcut");
  CheckLogHas(log, kUninstallKeyName, "names the uninstall entry");
  CheckLogHas(log, L"exit code 0", "gives the exit code");
  DeleteFileW(LogPath().c_str());
  return g_Failures;
}

int QuietFailureRoad() {
  Step("quiet installation that fails: a file named VELTO in Program Files");
  FILE* f = _wfopen(VendorFolder().c_str(), L"wb");
  Check(f != nullptr, "a file named VELTO in Program Files");
  if (f) fclose(f);
  Run run = StartSetup(L"/quiet /log \"" + LogPath() + L"\"");
  bool shown = false;
  DWORD code = AwaitSilently(run, &shown);
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  Check(!shown, "no window appeared at any moment, not even for the failure");
  const std::string log = ReadLog(LogPath());
  // The failing step names its path and the Windows error code.
  size_t failed = log.find("FAILED ");
  Check(failed != std::string::npos, "the log has a failure line");
  if (failed != std::string::npos) {
    std::string line = log.substr(failed, log.find("\r\n", failed) - failed);
    Check(line.find(Narrow(VendorFolder())) != std::string::npos, "the failure line names the path: " + line);
    Check(line.find("error ") != std::string::npos, "the failure line gives the error code: " + line);
  }
  CheckLogHas(log, L"exit code 1603", "gives the exit code");
  Check(!EntryExists(), "no uninstall entry");
  DeleteFileW(VendorFolder().c_str());
  DeleteFileW(LogPath().c_str());
  return g_Failures;
}

int PassiveRoad() {
  Step("passive installation");
  Run run = StartSetup(L"/passive");
  HWND wizard = WaitForRunWindow(run, true, 60000);
  Check(wizard != nullptr, "the wizard shows the progress");
  if (wizard) {
    // Nothing to press while it installs.
    for (int id : {IDCANCEL, IDC_BACK, IDC_NEXT}) {
      HWND button = GetDlgItem(wizard, id);
      bool enabled = IsWindowEnabled(button) != FALSE;
      // The outcome page may already be there on a fast machine; only the progress page counts.
      if (Text(GetDlgItem(wizard, IDC_TITLE)) == ProgressHeading()) {
        Check(!enabled, "button " + std::to_string(id) + " is disabled on the progress page");
      }
    }
  }
  DWORD code = AwaitExit(run);
  Check(code == 0, "the passive run ends by itself with 0, got " + std::to_string(code));
  CheckInstalledTree();
  CheckUninstallEntry();
  return g_Failures;
}

int SecondInstanceRoad() {
  Step("a first run installs (passive)");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  Run first = StartSetup(L"/passive");
  HWND wizard = WaitForRunWindow(first, true, 60000);
  Check(wizard != nullptr, "the first run's wizard");
  const std::set<std::wstring> during = StagingFolders(L"Quillon_Setup");

  Step("a second, quiet run");
  Run quiet = StartSetup(L"/quiet");
  bool shown = false;
  DWORD code = AwaitSilently(quiet, &shown);
  Check(code == 1618, "the quiet second run exits 1618, got " + std::to_string(code));
  Check(!shown, "the quiet second run shows nothing");
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run staged nothing");

  Step("a second run with the wizard");
  Run interactive = StartSetup(L"");
  HWND box = WaitForRunWindow(interactive, false, 30000);
  Check(box != nullptr, "the second run says another installation is in progress");
  if (box) {
    CheckText(Text(GetDlgItem(box, 0xFFFF)), Texts().alreadyRunning, "the box's text");
    Screenshot("unattended-already-running");
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  code = AwaitExit(interactive);
  Check(code == 1618, "the interactive second run exits 1618, got " + std::to_string(code));
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run left nothing");

  Step("the first run finishes");
  code = AwaitExit(first);
  Check(code == 0, "the first run installs, got " + std::to_string(code));
  Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder left");
  CheckInstalledTree();
  return g_Failures;
}

int RefusedRoad() {
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  struct Case {
    const wchar_t* arguments;
    bool box;
  } cases[] = {
      {L"/silent", true},
      {L"/log", true},
      {L"/passive /passive", true},
      {L"/quiet /passive", false},
      {L"/quiet /bogus", false},
      {L"install", true},
  };
  for (const Case& c : cases) {
    Step(("refused: " + Narrow(c.arguments)).c_str());
    Run run = StartSetup(c.arguments);
    if (c.box) {
      HWND box = WaitForRunWindow(run, false, 30000);
      Check(box != nullptr, "the usage box");
      if (box) {
        CheckStartsWith(Text(GetDlgItem(box, 0xFFFF)), Texts().usageStart, "the usage box's text");
        PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
      }
      DWORD code = AwaitExit(run);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
    } else {
      bool shown = false;
      DWORD code = AwaitSilently(run, &shown);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
      Check(!shown, "nothing shown with /quiet");
    }
    Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");
  }

  Step("the usage on request");
  Run help = StartSetup(L"/?");
  HWND box = WaitForRunWindow(help, false, 30000);
  Check(box != nullptr, "the usage box");
  if (box) {
    CheckStartsWith(Text(GetDlgItem(box, 0xFFFF)), Texts().usageStart, "the usage box's text");
    Screenshot("unattended-usage");
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  DWORD code = AwaitExit(help);
  Check(code == 0, "/? exits 0, got " + std::to_string(code));

  Step("a log that cannot be created");
  const std::wstring missing = SpecialFolder(CSIDL_DESKTOP) + L"\\no such folder\\setup.log";
  Run quiet = StartSetup(L"/quiet /log \"" + missing + L"\"");
  bool shown = false;
  code = AwaitSilently(quiet, &shown);
  Check(code == 1622, "exit code " + std::to_string(code) + ", want 1622");
  Check(!shown, "nothing shown with /quiet");
  Run loud = StartSetup(L"/log \"" + missing + L"\"");
  box = WaitForRunWindow(loud, false, 30000);
  Check(box != nullptr, "a box says the log cannot be created");
  if (box) {
    CheckStartsWith(Text(GetDlgItem(box, 0xFFFF)), Texts().logFailedStart, "the box's text");
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  code = AwaitExit(loud);
  Check(code == 1622, "exit code " + std::to_string(code) + ", want 1622");
  Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");
  CheckNothingInstalled();
  return g_Failures;
}

}  // namespace

int RunUnattendedRoad() {
  CleanMachine();
  int failures = 0;
  if (g_Road == "unattended-quiet") failures = QuietRoad();
  if (g_Road == "unattended-quiet-failure") failures = QuietFailureRoad();
  if (g_Road == "unattended-passive") failures = PassiveRoad();
  if (g_Road == "unattended-second") failures = SecondInstanceRoad();
  if (g_Road == "unattended-refused") failures = RefusedRoad();
  CleanMachine();
  return failures ? 1 : 0;
}

}  // namespace e2e
