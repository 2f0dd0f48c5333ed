// The unattended roads: the setup program run with the switches that deployment tools use,
// with every new top-level window watched while it runs, its exit code, its log and
// the machine it leaves.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "setup/process_support.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/pending_renames.h"
#include "support/installed_tree.h"
#include "support/system_text.h"
#include "support/test_paths.h"

namespace e2e {

// The setup program started with these arguments, as a deployment tool starts it.
std::wstring SetupCommand(const std::wstring& arguments) {
  // The program's path is quoted so that a build folder with spaces stays one argument. The
  // arguments are appended as they are, so a caller that passes a path puts its own quotes round
  // it, as the /log runs do.
  return L"\"" + BuildPath(L"Quillon_Setup.exe") + L"\" " + arguments;
}

// The log as text: UTF-8 after its byte-order mark, every line ended by CRLF.
std::string ReadLog(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  std::string text(bytes.begin(), bytes.end());
  Check(text.compare(0, 3, "\xEF\xBB\xBF") == 0, "the log starts with the UTF-8 byte-order mark");
  if (text.size() >= 3) text.erase(0, 3);
  // A log that held nothing but the mark is empty by now and fails here, as does one whose last
  // line was cut off before its CRLF.
  Check(!text.empty() && text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0,
        "the log's last line is ended");
  // Stops at the first bare line feed, so a log written with LF throughout gives one failure
  // instead of one per line. The test for i == 0 comes first because a leading line feed has no
  // character before it to look at.
  for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    if (i == 0 || text[i - 1] != '\r') {
      Check(false, "every line of the log ends with CRLF");
      break;
    }
  }
  return text;
}

// The first call only measures. With a length of -1 the count includes the ending null, so "é"
// gives 3 and the string gets 2 bytes; the second call's null lands on the string's own
// terminator. Empty text gives 1 and a failed conversion 0, and both return an empty string
// without a second call.
std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  return out;
}

// The log is searched as UTF-8 bytes, so the wide text is converted the same way first, and a
// folder name outside ASCII still matches. It is a plain substring search: it proves that the text
// is there, not on which line. Narrow serves the message alone.
void CheckLogHas(const std::string& log, const std::wstring& what, const std::string& why) {
  Check(log.find(Utf8(what)) != std::string::npos, "the log " + why + ": " + Narrow(what));
}

namespace {

// The setup program's boxes in the road's language, from the tests' own table of texts.
struct UnattendedTexts {
  // Compared with the start of the box's text only, since a refused argument adds a last line that
  // differs from case to case.
  std::wstring usageStart;
  std::wstring refusedArgument;  // the usage box's last line, before the argument
  std::wstring alreadyRunning;
  std::wstring logFailedStart;
};

const UnattendedTexts& Texts() {
  static const UnattendedTexts texts = [] {
    const InterfaceLanguage& ui = *g_UiLanguage;
    return UnattendedTexts{expected::kUsageStart.In(ui),
                           L"\n\n" + std::wstring(expected::kRefusedArgumentStart.In(ui)),
                           expected::WithTitle(expected::kAlreadyRunning.In(ui)),
                           expected::kLogFailedStart.In(ui)};
  }();
  return texts;
}

// Returns while the program is still running, so that the caller can find its window and act on
// it. Runs that must show nothing go through RunWatched instead, which reports the exit code and
// whether a window appeared.
Process StartSetup(const std::wstring& arguments) { return Run(SetupCommand(arguments)); }

// The usage lines up in the box's own width: each line short, with at most one tab, so that
// every option's text and every exit code's meaning start at the one tab stop; it lists every
// exit code the program gives.
void CheckUsageLayout(const std::wstring& shown) {
  size_t start = 0;
  while (start <= shown.size()) {
    size_t end = shown.find(L'\n', start);
    if (end == std::wstring::npos) end = shown.size();
    const std::wstring line = shown.substr(start, end - start);
    const size_t tabs = static_cast<size_t>(std::count(line.begin(), line.end(), L'\t'));
    Check(tabs <= 1, "one tab at most in the usage line: " + Narrow(line));
    Check(line.size() <= 48, "a short line of the usage, never wrapped by the box: " + Narrow(line));
    start = end + 1;
  }
  for (const wchar_t* code : {L"\n0\t", L"\n1602\t", L"\n1603\t", L"\n1618\t", L"\n1622\t", L"\n1639\t"}) {
    Check(shown.find(code) != std::wstring::npos, "the usage lists exit code" + Narrow(code));
  }
}

// The run's one box, its text checked (whole, or its start), answered with OK; the exit code.
// With an end given, the text must also end with it. With ownLog, the whole text ends with where
// the run's own log in the temporary folder is.
DWORD AnswerBoxThenExit(Process& run, const std::wstring& text, bool whole, const char* screenshot = nullptr,
                        const std::wstring& end = L"", bool ownLog = false) {
  HWND box = WaitForWindowOf(run.pid, run.handle, false, 30000);
  Check(box != nullptr, "the box appears: " + Narrow(text));
  if (box) {
    const std::wstring shown = Text(GetDlgItem(box, 0xFFFF));
    if (ownLog) {
      const std::wstring log = NewestDefaultLog(L"Quillon_Setup");
      Check(!log.empty(), "the run has its own log");
      CheckText(shown, WithLogLocation(text, log), "the box's text, and where the log is");
    } else if (whole) {
      CheckText(shown, text, "the box's text");
    } else {
      CheckStartsWith(shown, text, "the box's text");
    }
    if (!end.empty()) {
      Check(shown.size() >= end.size() && shown.compare(shown.size() - end.size(), end.size(), end) == 0,
            "the box's text ends with: " + Narrow(end) + "; it is: " + Narrow(shown));
    }
    if (screenshot) Screenshot(screenshot);
    if (text == Texts().usageStart) CheckUsageLayout(shown);
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  return AwaitExit(run, "the setup program");
}

// The name contains a space, so each command line that uses it has to quote it.
std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\quillon setup.log"; }

// Relies on the CleanMachine call at the start of RunUnattendedRoad: an installation left from an
// earlier road would fail these checks.
void CheckNothingInstalled() {
  Check(!Exists(InstallFolder()), "nothing installed");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "no shortcuts");
  Check(!EntryExists(), "no uninstall entry");
}

}  // namespace

void QuietRoad() {
  Step("quiet installation with a log");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  DeleteFileW(LogPath().c_str());
  ForgetPendingRenames();  // what earlier roads left: a test prefix is never restarted
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /norestart /log \"" + LogPath() + L"\""), &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  CheckNothingOfOursPending("the quiet installation");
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
}

void QuietFailureRoad() {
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
}

void PassiveRoad() {
  Step("passive installation");
  Process run = StartSetup(L"/passive");
  HWND wizard = WaitForWindowOf(run.pid, run.handle, true, 60000);
  Check(wizard != nullptr, "the wizard shows the progress");
  if (wizard) {
    // The wizard opens at the progress page, and its worker is held there, so that the page is
    // seen on any machine, with nothing to press while it installs.
    std::vector<HANDLE> worker = HoldThreadsOf(run.pid, GetWindowThreadProcessId(wizard, nullptr));
    Check(!worker.empty(), "the passive run's worker is held");
    CheckText(WindowText(GetDlgItem(wizard, IDC_TITLE)), ProgressHeading(), "the passive wizard shows the progress page");
    for (int id : {IDCANCEL, IDC_BACK, IDC_NEXT}) {
      Check(!IsWindowEnabled(GetDlgItem(wizard, id)), "button " + std::to_string(id) + " is disabled on the progress page");
    }
    ReleaseThreads(worker);
    // Then the completion page, with Close the one button that acts, until the run ends itself.
    bool complete = false;
    for (DWORD start = GetTickCount(); !complete && GetTickCount() - start < 60000; Sleep(20)) {
      complete = WindowText(GetDlgItem(wizard, IDC_TITLE)) == CompleteHeading();
      if (WaitForSingleObject(run.handle, 0) == WAIT_OBJECT_0) break;
    }
    Check(complete, "the passive wizard shows the completion page");
    if (complete) {
      Check(IsWindowEnabled(GetDlgItem(wizard, IDC_NEXT)) && !IsWindowEnabled(GetDlgItem(wizard, IDCANCEL)) &&
                !IsWindowEnabled(GetDlgItem(wizard, IDC_BACK)),
            "the completion page of a passive run has Close enabled, Cancel and Back disabled");
    }
  }
  DWORD code = AwaitExit(run, "the passive run");
  Check(code == 0, "the passive run ends by itself with 0, got " + std::to_string(code));
  CheckInstalledTree();
  CheckUninstallEntry();
}

namespace {

// The first run is held at its progress page while the second runs try: however slow the
// machine, it is still working, with its mutex held, until they have ended.
bool FirstRunWorking(Process& first, HWND wizard) {
  // A timeout of zero asks without waiting: WAIT_TIMEOUT means the process has not ended. Called
  // before and after the second runs, so that their results are known to come from a clash with a
  // live installation.
  return WaitForSingleObject(first.handle, 0) == WAIT_TIMEOUT && InstallationMutexExists() &&
         WindowText(GetDlgItem(wizard, IDC_TITLE)) == ProgressHeading();
}

}  // namespace

void SecondInstanceRoad() {
  Step("a first run installs (passive)");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  Process first = StartSetup(L"/passive");
  HWND wizard = WaitForWindowOf(first.pid, first.handle, true, 60000);
  Check(wizard != nullptr, "the first run's wizard");
  std::vector<HANDLE> worker;
  if (wizard) worker = HoldThreadsOf(first.pid, GetWindowThreadProcessId(wizard, nullptr));
  Check(!worker.empty(), "the first run's worker is held");
  Check(wizard && FirstRunWorking(first, wizard), "the first run is at its progress page and holds the mutex");
  const std::set<std::wstring> during = StagingFolders(L"Quillon_Setup");

  Step("a second, quiet run");
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 1618, "the quiet second run exits 1618, got " + std::to_string(code));
  Check(!shown, "the quiet second run shows nothing");
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run staged nothing");

  Step("a second, passive run");
  shown = false;
  code = RunWatched(SetupCommand(L"/passive"), &shown);
  Check(code == 1618, "the passive second run exits 1618, got " + std::to_string(code));
  Check(!shown, "the passive second run shows nothing: a box would hold the deployment that retries it");
  Check(StagingFolders(L"Quillon_Setup") == during, "the passive second run staged nothing");

  Step("a second run with the wizard");
  Process interactive = StartSetup(L"");
  code = AnswerBoxThenExit(interactive, Texts().alreadyRunning, true, "unattended-already-running", L"", true);
  Check(code == 1618, "the interactive second run exits 1618, got " + std::to_string(code));
  Check(StagingFolders(L"Quillon_Setup") == during, "the second run left nothing");
  Check(wizard && FirstRunWorking(first, wizard), "the first run was still working all the while");

  Step("the first run finishes");
  ReleaseThreads(worker);
  code = AwaitExit(first, "the first run");
  Check(code == 0, "the first run installs, got " + std::to_string(code));
  Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder left");
  CheckInstalledTree();
}

void RefusedRoad() {
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  struct Case {
    const wchar_t* arguments;
    bool box;
    const wchar_t* refused;  // named at the end of the box
  } cases[] = {
      {L"/silent", true, L"/silent"},
      {L"/log", true, L"/log"},
      {L"/quiet /passive", false, L""},
      {L"/quiet /bogus", false, L""},
      {L"install", true, L"install"},
      {L"/? /norestart", true, L"/?"},
      {L"/quiet /?", false, L""},
  };
  for (const Case& c : cases) {
    Step(("refused: " + Narrow(c.arguments)).c_str());
    if (c.box) {
      Process run = StartSetup(c.arguments);
      DWORD code = AnswerBoxThenExit(run, Texts().usageStart, false, nullptr,
                                     Texts().refusedArgument + c.refused);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
    } else {
      bool shown = false;
      DWORD code = RunWatched(SetupCommand(c.arguments), &shown);
      Check(code == 1639, "exit code " + std::to_string(code) + ", want 1639");
      Check(!shown, "nothing shown with /quiet");
    }
    Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");
  }

  // A passive run asks nothing, not even about its command line: no box, the exit code and the
  // log tell it.
  Step("refused with /passive: no box");
  DeleteFileW(LogPath().c_str());
  bool passiveShown = false;
  DWORD passiveCode = RunWatched(SetupCommand(L"/passive /bogus /log \"" + LogPath() + L"\""), &passiveShown,
                                 nullptr, true);
  Check(!passiveShown, "nothing shown with /passive");
  Check(passiveCode == 1639, "exit code " + std::to_string(passiveCode) + ", want 1639");
  const std::string passiveLog = ReadLog(LogPath());
  CheckLogHas(passiveLog, L"refused argument: /bogus", "names the refused argument");
  CheckLogHas(passiveLog, L"exit code 1639", "ends with the exit code");
  DeleteFileW(LogPath().c_str());
  passiveCode = RunWatched(SetupCommand(L"-PASSIVE /?"), &passiveShown, nullptr, true);
  Check(!passiveShown, "no usage box beside /passive");
  Check(passiveCode == 1639, "exit code " + std::to_string(passiveCode) + ", want 1639");
  Check(StagingFolders(L"Quillon_Setup") == before, "nothing staged");

  Step("the usage on request");
  Process help = StartSetup(L"/?");
  DWORD code = AnswerBoxThenExit(help, Texts().usageStart, false, "unattended-usage",
                                 L"\n\n" + std::wstring(expected::kUsagePrograms.In(*g_UiLanguage)) + L"\n\n" +
                                     expected::kUsageRestart.In(*g_UiLanguage));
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
}

// The log's failure lines, without their times.
std::vector<std::string> FailureLines(const std::string& log) {
  std::vector<std::string> lines;
  for (size_t at = log.find("FAILED "); at != std::string::npos; at = log.find("FAILED ", at + 1)) {
    lines.push_back(log.substr(at, log.find("\r\n", at) - at));
  }
  return lines;
}

namespace {

// A copy of the program whose digest table records another digest for its last file (the
// uninstaller): staging writes and checks every file before it, then refuses the payload.
bool DamagedCopy(const std::wstring& exe) {
  if (!CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), exe.c_str(), FALSE)) return false;
  const wchar_t* type = MAKEINTRESOURCEW(10);  // RT_RCDATA
  // The same language is used to find and to replace the table. With another one, UpdateResourceW
  // would add a second table beside the first instead of replacing it.
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = image ? FindResourceExW(image, type, L"PAYLOADDIGESTS", neutral) : nullptr;
  std::string table;
  // The bytes are copied out here because the resource pointer is valid only while the image is
  // loaded, and the image must be unloaded before the file can be updated.
  if (found) table.assign(static_cast<const char*>(LockResource(LoadResource(image, found))), SizeofResource(image, found));
  if (image) FreeLibrary(image);
  // Finds the last character of the last line, past any ending line feeds. In "a 1\nb 2\n" that is
  // index 6, and the line feed before it is at 3, so the line starts at 4. In a table of one line
  // rfind gives npos, and adding 1 makes it 0.
  const size_t last = table.find_last_not_of('\n');
  const size_t lineStart = last == std::string::npos ? 0 : table.rfind('\n', last) + 1;
  // The last line names the uninstaller ("<row> UNINST.EXE <language> <digest>").
  if (last == std::string::npos || table.find(" UNINST.EXE ", lineStart) == std::string::npos) return false;
  // Changes one digit and keeps the length: '7' becomes '0', and '0' becomes '1'. The table keeps
  // its form, and only the recorded digest disagrees with the file.
  table[last] = table[last] == '0' ? '1' : '0';
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  if (!update) return false;
  bool replaced = UpdateResourceW(update, type, L"PAYLOADDIGESTS", neutral, &table[0], static_cast<DWORD>(table.size()));
  // The update handle must be ended whether or not the replacement worked. After a failure the
  // changes are discarded, and the second operand keeps the result false even though the discard
  // itself succeeds.
  return EndUpdateResourceW(update, !replaced) && replaced;
}

// Whether line is before, then the staging folder's name (the stem, or the stem with "." and
// eight hex digits when that was taken), then after.
bool NamesStagingFolder(const std::string& line, const std::string& before, const std::string& after) {
  if (line.size() < before.size() + after.size() || line.compare(0, before.size(), before) != 0 ||
      line.compare(line.size() - after.size(), after.size(), after) != 0) {
    return false;
  }
  const std::string middle = line.substr(before.size(), line.size() - before.size() - after.size());
  if (middle.empty()) return true;
  if (middle.size() != 9 || middle[0] != '.') return false;
  for (size_t i = 1; i < middle.size(); ++i) {
    if (!isxdigit(static_cast<unsigned char>(middle[i]))) return false;
  }
  return true;
}

}  // namespace

// Staging that fails, unattended: a damaged payload, and a temporary folder that is missing or
// is a file. Each run exits 1603 with no window and no box at any moment, logs why, and leaves
// no staging folder and nothing where its temporary folder was said to be.
void StagingFailsRoad() {
  const std::wstring damagedStem = L"Quillon_Damaged";
  const std::wstring damaged = TempFolder() + damagedStem + L".exe";
  Check(DamagedCopy(damaged), "a copy of the program with the last digest of its table changed");
  const std::wstring desktop = SpecialFolder(CSIDL_DESKTOP);
  const std::wstring missingTemp = desktop + L"\\no such temp\\below";
  const std::wstring fileTemp = desktop + L"\\temp that is a file";
  Check(WriteAll(fileTemp, "not a folder"), "a file where the temporary folder is said to be");
  // Each failure's cause, the one failure line of its log: the staging folder in the temporary
  // folder, then what failed on it. The damaged payload names the file whose digest differs (the
  // uninstaller, the last row); the unusable temporary folders name the staging folder that
  // could not be made there, with the code and the system's text.
  const std::string pathNotFound = ": error 3: " + Utf8(SystemText(ERROR_PATH_NOT_FOUND));
  const struct {
    const char* what;
    std::wstring exe;
    std::wstring stem;
    std::wstring temp;  // TMP and TEMP, or empty for the prefix's own
    std::string cause;  // the failure line up to the staging folder's name
    std::string after;  // and after it
  } cases[] = {
      {"a damaged payload", damaged, damagedStem, L"", "FAILED check the digest: " + Utf8(TempFolder() + damagedStem),
       "\\Uninst.exe: the file is not the one the build made: its digest differs"},
      {"a temporary folder that is missing", BuildPath(L"Quillon_Setup.exe"), L"Quillon_Setup", missingTemp,
       "FAILED create the staging folder in the temporary folder: " + Utf8(missingTemp) + "\\Quillon_Setup",
       pathNotFound},
      {"a temporary folder that is a file", BuildPath(L"Quillon_Setup.exe"), L"Quillon_Setup", fileTemp,
       "FAILED create the staging folder in the temporary folder: " + Utf8(fileTemp) + "\\Quillon_Setup",
       pathNotFound},
  };
  for (const wchar_t* ui : {L"/quiet", L"/passive"}) {
    for (const auto& c : cases) {
      Step((Narrow(ui) + ", " + c.what).c_str());
      const std::set<std::wstring> before = StagingFolders(c.stem);
      DeleteFileW(LogPath().c_str());
      std::vector<wchar_t> environment = EnvironmentWith({L"TMP=" + c.temp, L"TEMP=" + c.temp});
      bool shown = false;
      DWORD code = RunWatched(L"\"" + c.exe + L"\" " + ui + L" /log \"" + LogPath() + L"\"", &shown,
                              c.temp.empty() ? nullptr : &environment, true);
      Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
      Check(!shown, "no window and no box appeared at any moment");
      Check(StagingFolders(c.stem) == before, "no staging folder is left");
      const std::string log = ReadLog(LogPath());
      const std::vector<std::string> failures = FailureLines(log);
      Check(failures.size() == 1, "the log has one failure line, it has " + std::to_string(failures.size()));
      for (const std::string& line : failures) printf("  %s\n", line.c_str());
      Check(!failures.empty() && NamesStagingFolder(failures[0], c.cause, c.after),
            "the failure line is \"" + c.cause + c.after + "\" (with the staging folder's name), it is \"" +
                (failures.empty() ? "" : failures[0]) + "\"");
      CheckLogHas(log, L"exit code 1603", "gives the exit code");
    }
  }
  Check(!Exists(desktop + L"\\no such temp"), "nothing was made where the missing temporary folder was said to be");
  Check(ReadAll(fileTemp) == std::vector<unsigned char>{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'},
        "the file where the temporary folder was said to be is unchanged");
  CheckNothingInstalled();
  DeleteFileW(fileTemp.c_str());
  DeleteFileW(damaged.c_str());
  DeleteFileW(LogPath().c_str());
}

int RunUnattendedRoad(const Road& road) {
  CleanMachine();
  road.steps();
  const int failures = g_Failures;
  CleanMachine();
  return failures ? 1 : 0;
}

}  // namespace e2e
