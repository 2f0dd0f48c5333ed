// The unattended roads: the setup program run with the switches that deployment tools use,
// with every new top-level window watched while it runs, its exit code, its log and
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

// The setup program started with these arguments, as a deployment tool starts it.
std::wstring SetupCommand(const std::wstring& arguments) {
  return L"\"" + BuildPath(L"Quillon_Setup.exe") + L"\" " + arguments;
}

Process StartSetup(const std::wstring& arguments) { return Run(SetupCommand(arguments)); }

// The run's one box, its text checked (whole, or its start), answered with OK; the exit code.
DWORD AnswerBoxThenExit(Process& run, const wchar_t* text, bool whole, const char* screenshot = nullptr) {
  HWND box = WaitForWindowOf(run.pid, run.handle, false, 30000);
  Check(box != nullptr, "the box appears: " + Narrow(text));
  if (box) {
    const std::wstring shown = Text(GetDlgItem(box, 0xFFFF));
    if (whole) {
      CheckText(shown, text, "the box's text");
    } else {
      CheckStartsWith(shown, text, "the box's text");
    }
    if (screenshot) Screenshot(screenshot);
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  return AwaitExit(run, "the setup program");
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

void CheckNothingInstalled() {
  Check(!Exists(InstallFolder()), "nothing installed");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "no shortcuts");
  Check(!EntryExists(), "no uninstall entry");
}

int QuietRoad() {
  Step("quiet installation with a log");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  DeleteFileW(LogPath().c_str());
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /norestart /log \"" + LogPath() + L"\""), &shown);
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
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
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
    // The obstacle itself, with the code its creation returned, not the folder below it.
    Check(line.find(Narrow(VendorFolder()) + ": error 183: ") != std::string::npos,
          "the failure line names the file VELTO and error 183: " + line);
  }
  CheckLogHas(log, L"exit code 1603", "gives the exit code");
  Check(!EntryExists(), "no uninstall entry");
  DeleteFileW(VendorFolder().c_str());
  DeleteFileW(LogPath().c_str());
  return g_Failures;
}

int PassiveRoad() {
  Step("passive installation");
  Process run = StartSetup(L"/passive");
  HWND wizard = WaitForWindowOf(run.pid, run.handle, true, 60000);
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
  DWORD code = AwaitExit(run, "the passive run");
  Check(code == 0, "the passive run ends by itself with 0, got " + std::to_string(code));
  CheckInstalledTree();
  CheckUninstallEntry();
  return g_Failures;
}

int SecondInstanceRoad() {
  Step("a first run installs (passive)");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  Process first = StartSetup(L"/passive");
  HWND wizard = WaitForWindowOf(first.pid, first.handle, true, 60000);
  Check(wizard != nullptr, "the first run's wizard");
  const std::set<std::wstring> during = StagingFolders(L"Quillon_Setup");

  Step("a second, quiet run");
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 1618, "the quiet second run exits 1618, got " + std::to_string(code));
  Check(!shown, "the quiet second run shows nothing");
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run staged nothing");

  Step("a second run with the wizard");
  Process interactive = StartSetup(L"");
  code = AnswerBoxThenExit(interactive, Texts().alreadyRunning, true, "unattended-already-running");
  Check(code == 1618, "the interactive second run exits 1618, got " + std::to_string(code));
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run left nothing");

  Step("the first run finishes");
  code = AwaitExit(first, "the first run");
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
    if (c.box) {
      Process run = StartSetup(c.arguments);
      DWORD code = AnswerBoxThenExit(run, Texts().usageStart, false);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
    } else {
      bool shown = false;
      DWORD code = RunWatched(SetupCommand(c.arguments), &shown);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
      Check(!shown, "nothing shown with /quiet");
    }
    Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");
  }

  Step("the usage on request");
  Process help = StartSetup(L"/?");
  DWORD code = AnswerBoxThenExit(help, Texts().usageStart, false, "unattended-usage");
  Check(code == 0, "/? exits 0, got " + std::to_string(code));

  Step("a log that cannot be created");
  const std::wstring missing = SpecialFolder(CSIDL_DESKTOP) + L"\\no such folder\\setup.log";
  bool shown = false;
  code = RunWatched(SetupCommand(L"/quiet /log \"" + missing + L"\""), &shown);
  Check(code == 1622, "exit code " + std::to_string(code) + ", want 1622");
  Check(!shown, "nothing shown with /quiet");
  Process loud = StartSetup(L"/log \"" + missing + L"\"");
  code = AnswerBoxThenExit(loud, Texts().logFailedStart, false);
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
