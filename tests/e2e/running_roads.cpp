// The product's own programs running from the install folder while the setup program installs
// over them: a stand-in (sample_program.cpp) copied over Lockmere.exe and started there.
#include <windows.h>
#include <shlobj.h>

#include <string>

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
