// The machine as it is when the setup program runs on it: the product's own programs running from
// the install folder (a stand-in, sample_program.cpp, copied over Lockmere.exe and started there),
// a profile with no desktop folder yet.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "support/files.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

std::wstring RunningImage() { return InstallFolder() + L"\\Lockmere.exe"; }

std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\running.log"; }

struct FoundWindow {
  DWORD pid;
  HWND window;
};

BOOL CALLBACK FindVisibleOf(HWND window, LPARAM parameter) {
  FoundWindow* found = reinterpret_cast<FoundWindow*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != found->pid || !IsWindowVisible(window)) return TRUE;
  found->window = window;
  return FALSE;
}

// The stand-in started as the installed program, with its window shown.
bool StartRunning(const wchar_t* mode, Process* running) {
  if (!CopyFileW(BuildPath(L"tests\\e2e\\sample_program.exe").c_str(), RunningImage().c_str(), FALSE)) return false;
  *running = Run(L"\"" + RunningImage() + L"\" " + mode);
  if (!running->handle) return false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(50)) {
    FoundWindow found{running->pid, nullptr};
    EnumWindows(FindVisibleOf, reinterpret_cast<LPARAM>(&found));
    if (found.window) return true;
    if (WaitForSingleObject(running->handle, 0) == WAIT_OBJECT_0) return false;
  }
  return false;
}

void EndRunning(Process& running) {
  if (!running.handle) return;
  TerminateProcess(running.handle, 0);
  WaitForSingleObject(running.handle, 10000);
  CloseHandle(running.handle);
  running.handle = nullptr;
}

}  // namespace

// Installed over while the installed program runs: its image is moved aside, never opened, and
// the installation ends 0 with the new tree in place. Once the program has ended, the next run
// takes away what the first one could not.
void RoadRunningOverInstall() {
  const struct {
    const char* what;
    const wchar_t* mode;
  } cases[] = {
      {"a window that closes on WM_CLOSE", L"--window"},
      {"a window that ignores WM_CLOSE", L"--stubborn"},
  };
  for (const auto& c : cases) {
    Step((std::string("running with ") + c.what + ", then /quiet over it").c_str());
    const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
    Process running;
    Check(StartRunning(c.mode, &running), "the program runs from the install folder with its window shown");
    DeleteFileW(LogPath().c_str());
    bool shown = false;
    DWORD code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
    Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
    Check(!shown, "no window appeared");
    CheckInstalledTree();
    const std::string log = ReadLog(LogPath());
    Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
    CheckLogHas(log, L"exit code 0", "gives the exit code");
    EndRunning(running);

    Step("once it has ended, the next run leaves no staging folder");
    code = RunWatched(SetupCommand(L"/quiet"), &shown);
    Check(code == 0, "the next run: exit code " + std::to_string(code) + ", want 0");
    Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder is left");
    CheckInstalledTree();
  }
  DeleteFileW(LogPath().c_str());
}

namespace {

// The desktop folder as the shell names it, whether it exists or not.
std::wstring DesktopFolder() {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_DESKTOP | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path);
  return path;
}

constexpr wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The user's desktop redirected to folder (an empty one: the profile's own again), as a profile
// whose folders an administrator moved names it.
bool RedirectDesktop(const std::wstring& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  static std::wstring original;
  if (original.empty()) original = DesktopFolder();
  const std::wstring& value = folder.empty() ? original : folder;
  LONG status = RegSetValueExW(key, L"Desktop", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS && DesktopFolder() == value;
}

// The test copy of the setup program that stops at a moment of its journal (journal_stop.cpp),
// run quietly and ended hard there; whether it got there.
bool StoppedAt(const wchar_t* moment) {
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, L"QuillonJournalStopped");
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", moment);
  Process run = Run(L"\"" + BuildPath(L"tests\\e2e\\stops\\Quillon_Setup.exe") + L"\" /quiet");
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", nullptr);
  bool reached = false;
  if (run.handle) {
    HANDLE both[2] = {stopped, run.handle};
    reached = WaitForMultipleObjects(2, both, FALSE, 60000) == WAIT_OBJECT_0;
    if (reached) TerminateProcess(run.handle, 1);
    AwaitExit(run, "the stopped setup program");
  }
  CloseHandle(stopped);
  return reached;
}

void ForgetStagingFolders() {
  for (const std::wstring& folder : StagingFolders(L"Quillon_Setup")) RemoveTree(folder);
}

}  // namespace

// No desktop folder yet, as in a new or redirected profile: the installation makes it, and a
// killed installation's undo takes it away again.
void RoadNoDesktopFolder() {
  const std::wstring redirected = TempFolder() + L"redirected";
  const std::wstring desktop = redirected + L"\\Desktop";
  Check(RedirectDesktop(desktop), "the desktop is redirected to a folder not made yet: " + Narrow(desktop));
  const std::wstring log = TempFolder() + L"no-desktop.log";
  for (const wchar_t* ui : {L"/quiet", L"/passive"}) {
    Step((Narrow(ui) + " with no desktop folder").c_str());
    CleanMachine();
    RemoveTree(redirected);
    Check(!Exists(redirected), "there is no desktop folder, nor the one above it");
    DeleteFileW(log.c_str());
    bool shown = false;
    DWORD code = RunWatched(SetupCommand(std::wstring(ui) + L" /log \"" + log + L"\""), &shown);
    Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
    Check(Exists(desktop), "the desktop folder is made");
    CheckInstalledTree();
    CheckShortcut(StartMenuShortcut());
    CheckShortcut(DesktopShortcut());
    CheckUninstallEntry();
    const std::string text = ReadLog(log);
    CheckLogHas(text, L"made the shortcut's folder: " + redirected, "names each folder it made");
    CheckLogHas(text, L"made the shortcut's folder: " + desktop, "names each folder it made");
    Check(text.find("FAILED ") == std::string::npos, "the log has no failure line");
  }

  Step("an installation killed once its shortcuts are made: the next run's undo takes the folders away");
  CleanMachine();
  RemoveTree(redirected);
  ForgetStagingFolders();
  Check(StoppedAt(L"commit"), "the installation is ended hard with every step done");
  Check(Exists(desktop + L"\\" + kTitle + L".lnk"), "it had made the desktop folder and its shortcut");
  Check(StoppedAt(L"record:0"), "the next run has undone it and reached its own first record");
  Check(!Exists(redirected), "the folders the killed run made are gone");
  Check(!Exists(InstallFolder()), "and so is what it installed");
  ForgetStagingFolders();

  CleanMachine();
  RemoveTree(redirected);
  Check(RedirectDesktop(L""), "the desktop is the profile's own again");
  DeleteFileW(log.c_str());
}

int RunMachineRoad(const Road& road) {
  CleanMachine();
  road.steps();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

int RunRunningRoad(const Road& road) {
  CleanMachine();
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "the first installation: exit code " + std::to_string(code) + ", want 0");
  if (code == 0) road.steps();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
