// The machine as it is when the setup program runs on it: the product's own programs running from
// the install folder (a stand-in, sample_program.cpp, copied over Lockmere.exe and started there),
// a profile with no desktop folder yet.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/pending_renames.h"
#include "support/test_paths.h"
#include "wizard/wizard_page_numbers.h"

namespace e2e {
namespace {

std::wstring RunningImage() { return InstallFolder() + L"\\Lockmere.exe"; }

std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\running.log"; }

// An open wizard taken from its first page to its confirmation page (Next, Agree, Next), with no
// check on the way but the arrival.
void ClickToConfirmation() {
  Click(IDC_NEXT, false);
  Click(IDC_AGREE, false);
  Click(IDC_NEXT, false);
  Check(WaitForHeading(kConfirmPage, 5000), "the wizard is on its confirmation page");
}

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

// The stand-in started as the installed program at image (Lockmere.exe unless named): with its
// window shown, or, windowless, once it holds the file it was given (held; its own image unless
// named), which nobody else can then rename.
bool StartRunning(const std::wstring& arguments, bool windowless, Process* running,
                  const std::wstring& image = RunningImage(), std::wstring held = L"") {
  if (held.empty()) held = image;
  if (!CopyFileW(BuildPath(L"tests\\e2e\\sample_program.exe").c_str(), image.c_str(), FALSE)) return false;
  *running = Run(L"\"" + image + L"\" " + arguments);
  if (!running->handle) return false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000; Sleep(50)) {
    if (windowless) {
      HANDLE probe = CreateFileW(held.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
      if (probe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return true;
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    } else {
      FoundWindow found{running->pid, nullptr};
      EnumWindows(FindVisibleOf, reinterpret_cast<LPARAM>(&found));
      if (found.window) return true;
    }
    if (WaitForSingleObject(running->handle, 0) == WAIT_OBJECT_0) return false;
  }
  return false;
}

std::wstring RegisteredQuietRemoval() {
  wchar_t data[1024] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString", RRF_RT_REG_SZ, nullptr, data, &bytes);
  return data;
}

void EndRunning(Process& running) {
  if (!running.handle) return;
  TerminateProcess(running.handle, 0);
  WaitForSingleObject(running.handle, 10000);
  CloseHandle(running.handle);
  running.handle = nullptr;
}

}  // namespace

namespace {

std::wstring ComponentImage() { return InstallFolder() + L"\\Tallen\\Tallen.exe"; }

bool StoppedAt(const wchar_t* moment);
void ForgetStagingFolders();

// A windowless program holds a file of a component folder (Tallen\Tallen.exe), and the quiet run
// over it fails later, at the Start-menu shortcut, whose place a folder of the user's takes: the
// undo takes the new file beside the held one and its replacement back. Then the same run killed
// once every step is done: the next run's recovery takes them back just the same.
void RoadHeldComponentTakenBack() {
  Step("a windowless program holds Tallen\\Tallen.exe open, and the installation fails after it");
  Process holder;
  Check(StartRunning(L"--hold \"" + ComponentImage() + L"\"", true, &holder, ComponentImage()),
        "the holder runs from the component folder");
  const std::wstring replacement = ComponentImage() + L".new-at-restart";
  const std::wstring blocker = StartMenuShortcut();
  DeleteFileW(blocker.c_str());
  Check(CreateDirectoryW(blocker.c_str(), nullptr) != 0, "a folder of the user's where the shortcut goes");
  DeleteFileW(LogPath().c_str());
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"in use by another program, replaced at the next restart: " + ComponentImage(),
              "the held component file was to be replaced at the restart");
  CheckLogHas(log, L"undone: the computer is as it was", "the installation is undone");
  Check(!Exists(replacement), "the undo took the new file beside it away");
  Check(PendingRenames().find(InstallFolder()) == std::wstring::npos,
        "and its replacement at the restart: " + Narrow(PendingRenames()));
  Check(ReadAll(ComponentImage()) == ReadAll(BuildPath(L"tests\\e2e\\sample_program.exe")),
        "the held file is as it was");
  RemoveDirectoryW(blocker.c_str());

  Step("the same installation killed once every step is done: the next run's recovery takes it back");
  ForgetStagingFolders();
  Check(StoppedAt(L"commit"), "the installation is ended hard with every step done");
  Check(Exists(replacement) && PendingRenames().find(L"|!\\??\\" + ComponentImage() + L"|") != std::wstring::npos,
        "it had written the new file beside the held one and scheduled it: " + Narrow(PendingRenames()));
  Check(StoppedAt(L"record:0"), "the next run has undone it and reached its own first record");
  Check(!Exists(replacement), "the recovery took the new file beside it away");
  Check(PendingRenames().find(InstallFolder()) == std::wstring::npos,
        "and its replacement at the restart: " + Narrow(PendingRenames()));
  ForgetStagingFolders();
  EndRunning(holder);

  Step("once it has ended, a run writes the component file itself");
  code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  CheckInstalledTree();
  Check(PendingRenames().find(InstallFolder()) == std::wstring::npos, "nothing of ours is pending");
}

}  // namespace

// Installed over while the installed program runs, quietly: it is asked to close, and the log
// names it with its process id and what became of it. One that closes is gone before anything
// changes; one that ignores the request has its image moved aside, never opened, and the
// installation ends 0 with the new tree in place, its staging folder taken away by the next run
// once the program has ended. A windowless one holding its own file cannot be asked.
void RoadRunningOverInstall() {
  const struct {
    const char* what;
    const wchar_t* arguments;  // the stand-in's (a holder is given its own image after them)
    const wchar_t* switches;   // the setup program's, after /quiet
    bool windowless;
    bool asked;                // the log says it was asked to close
    const wchar_t* became;     // and then what became of it
    bool closes;               // it has ended when the run does
    const wchar_t* atRestart;  // why its image is replaced at the restart (3010); null: written now (0)
  } cases[] = {
      {"a window that closes on WM_CLOSE", L"--window", L"", false, true, L"closed: ", true, nullptr},
      {"a window that ignores WM_CLOSE", L"--stubborn", L"", false, true, L"still running after the wait: ", false,
       nullptr},
      {"a window that ignores WM_CLOSE, ended as asked", L"--stubborn", L" /forcecloseapplications", false, true,
       L"ended, as it did not close: ", true, nullptr},
      {"a window that closes on WM_CLOSE, left running as asked", L"--window", L" /nocloseapplications", false, false,
       L"left running: ", false, L"its program left running as asked"},
      {"no window, its own image held open", L"--hold", L"", true, false, L"running without a window to ask: ", false,
       L"in use by another program"},
  };
  for (const auto& c : cases) {
    Step((std::string("running with ") + c.what + ", then /quiet over it").c_str());
    const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
    Process running;
    const std::wstring arguments = c.windowless ? std::wstring(c.arguments) + L" \"" + RunningImage() + L"\""
                                                : std::wstring(c.arguments);
    Check(StartRunning(arguments, c.windowless, &running), "the program runs from the install folder");
    const std::wstring named = RunningImage() + L" (process " + std::to_wstring(running.pid);
    DeleteFileW(LogPath().c_str());
    bool shown = false;
    // Closed stays closed here: the next case starts the stand-in in its place, and a program
    // started again would show its window during the run (running-restart covers that).
    DWORD code = RunWatched(
        SetupCommand(L"/quiet /norestartapplications" + std::wstring(c.switches) + L" /log \"" + LogPath() + L"\""),
        &shown);
    printf("  %s: exit code %lu\n", c.what, code);
    Check(!shown, "no window appeared");
    const std::string log = ReadLog(LogPath());
    if (c.asked) CheckLogHas(log, L"asked to close: " + named + L", 1 windows)", "names it as asked to close");
    if (!c.asked) Check(log.find(Utf8(L"asked to close: " + named)) == std::string::npos, "it was not asked to close");
    CheckLogHas(log, c.became + named + L")", "says what became of it");
    if (!c.atRestart) {
      Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
      Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
      CheckLogHas(log, L"exit code 0", "gives the exit code");
    }
    for (size_t at = log.find("FAILED "); at != std::string::npos; at = log.find("FAILED ", at + 1)) {
      const std::string line = log.substr(at, log.find("\r\n", at) - at);
      Check(line.find("\\backup\\") == std::string::npos, "no failure names a kept copy: " + line);
    }
    Check((WaitForSingleObject(running.handle, 0) == WAIT_OBJECT_0) == c.closes,
          c.closes ? "the program has closed" : "the program is still running");
    const std::wstring replacement = RunningImage() + L".new-at-restart";
    if (!c.atRestart) {
      CheckInstalledTree();
      Check(PendingRenames().find(InstallFolder()) == std::wstring::npos, "exit 0: nothing of ours is pending");
    } else {
      // Held without a window to ask, or left running as asked: the new file waits beside it for
      // the restart, and the running image stays where it is.
      Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010: its image is replaced at the restart");
      CheckLogHas(log, c.atRestart + std::wstring(L", replaced at the next restart: ") + RunningImage(),
                  "names the file replaced at the restart, and why");
      CheckLogHas(log, L"exit code 3010", "gives the exit code");
      Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
      Check(ReadAll(RunningImage()) == ReadAll(BuildPath(L"tests\\e2e\\sample_program.exe")),
            "the held file is as it was until the restart");
      Check(Exists(replacement), "the new file waits beside it");
      Check(EntryExists(), "3010: the uninstall entry is written");
      Check(PendingRenames().find(L"\\??\\" + replacement + L"|!\\??\\" + RunningImage() + L"|") != std::wstring::npos,
            "the new file replaces the held one at the restart: " + Narrow(PendingRenames()));
    }
    // Left to the restart, the running image was never moved into the staging folder.
    if (c.closes || c.atRestart) Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder is left");
    EndRunning(running);

    Step("once it has ended, the next run leaves no staging folder");
    code = RunWatched(SetupCommand(L"/quiet"), &shown);
    Check(code == 0, "the next run: exit code " + std::to_string(code) + ", want 0");
    Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder is left");
    CheckInstalledTree();
    // A file no longer held is written now: the earlier run's replacement is moot, and goes.
    Check(!Exists(replacement), "no new file waits for a restart");
    Check(PendingRenames().find(InstallFolder()) == std::wstring::npos,
          "nothing of ours is pending: " + Narrow(PendingRenames()));
  }
  RoadHeldComponentTakenBack();
  DeleteFileW(LogPath().c_str());
}

// The registered quiet removal while the installed program runs with a window that closes on
// WM_CLOSE: it is asked to close, closes, and the removal takes everything; one that ignores it is
// ended with /forcecloseapplications. The installed
// uninstaller, which runs from the install folder too while its working copy removes, is not asked.
void RoadRunningRemoval() {
  Step("running with a window that closes on WM_CLOSE, then the registered quiet removal");
  Process running;
  Check(StartRunning(L"--window", false, &running), "the program runs from the install folder");
  const std::wstring named = RunningImage() + L" (process " + std::to_wstring(running.pid);
  DeleteFileW(LogPath().c_str());
  bool shown = false;
  DWORD code = RunWatched(RegisteredQuietRemoval() + L" /log \"" + LogPath() + L"\"", &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!shown, "no window appeared");
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"asked to close: " + named + L", 1 windows)", "names it as asked to close");
  CheckLogHas(log, L"closed: " + named + L")", "says that it closed");
  Check(log.find("Uninst.exe (process") == std::string::npos, "the installed uninstaller is not asked to close");
  Check(WaitForSingleObject(running.handle, 0) == WAIT_OBJECT_0, "the program has closed");
  Check(!EntryExists() && !Exists(InstallFolder()), "the product is removed");
  EndRunning(running);

  Step("running with a window that ignores WM_CLOSE, then the quiet removal with /forcecloseapplications");
  code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "installed again: exit code " + std::to_string(code) + ", want 0");
  Check(StartRunning(L"--stubborn", false, &running), "the program runs from the install folder");
  const std::wstring stubborn = RunningImage() + L" (process " + std::to_wstring(running.pid);
  DeleteFileW(LogPath().c_str());
  code = RunWatched(RegisteredQuietRemoval() + L" /forcecloseapplications /log \"" + LogPath() + L"\"", &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  const std::string forced = ReadLog(LogPath());
  CheckLogHas(forced, L"asked to close: " + stubborn + L", 1 windows)", "names it as asked to close");
  CheckLogHas(forced, L"ended, as it did not close: " + stubborn + L")", "says that it was ended");
  Check(WaitForSingleObject(running.handle, 0) == WAIT_OBJECT_0, "the program has ended");
  Check(!EntryExists() && !Exists(InstallFolder()), "the product is removed");
  EndRunning(running);
  DeleteFileW(LogPath().c_str());
}

// The restart roads (restart-road.sh, in a prefix of their own): a windowless program holds the
// installed program's image open, sharing reading only, so it can be neither asked, moved nor
// written. What the run could not do goes at the restart, which the script performs once the
// holder has ended, as a restart ends every program.
// A second holder keeps a file of a component folder (Tallen\Tallen.exe) open the same way.
void RoadRestartHeldOver() {
  Step("windowless programs hold Lockmere.exe and Tallen\\Tallen.exe open, then /quiet over them");
  Process running, component;
  Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &running), "the holder runs from the install folder");
  Check(StartRunning(L"--hold \"" + ComponentImage() + L"\"", true, &component, ComponentImage()),
        "the second holder runs from the component folder");
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  EndRunning(running);
  EndRunning(component);
  Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010");
  Check(EntryExists(), "3010: the uninstall entry is written");
  Check(PendingRenames().find(L"|!\\??\\" + RunningImage() + L"|") != std::wstring::npos,
        "Lockmere.exe is replaced at the restart: " + Narrow(PendingRenames()));
  Check(PendingRenames().find(L"\\??\\" + ComponentImage() + L".new-at-restart|!\\??\\" + ComponentImage() + L"|") !=
            std::wstring::npos,
        "Tallen\\Tallen.exe is replaced at the restart: " + Narrow(PendingRenames()));
}

void RoadRestartHeldRemoval() {
  Step("a windowless program holds Lockmere.exe open, then the registered quiet removal");
  Process running;
  Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &running), "the holder runs from the install folder");
  bool shown = false;
  DWORD code = RunWatched(RegisteredQuietRemoval(), &shown);
  EndRunning(running);
  Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010");
  Check(!EntryExists(), "3010: the entry is gone already");
  Check(PendingRenames().find(L"\\??\\" + RunningImage() + L"||") != std::wstring::npos,
        "Lockmere.exe goes at the restart: " + Narrow(PendingRenames()));
}

namespace {

// Another program's operations for the restart, made as it makes them: its new library replaces
// its old one, and a file of its own goes. Every run of ours must leave them exactly as they are.
std::wstring OtherProgramFolder() { return ProgramFiles() + L"\\Another Maker"; }
std::wstring OtherProgramFile(const wchar_t* name) { return OtherProgramFolder() + L"\\" + name; }

// The two operations as PendingRenames shows them.
std::wstring OtherProgramPending() {
  return L"\\??\\" + OtherProgramFile(L"new.dll") + L"|!\\??\\" + OtherProgramFile(L"lib.dll") + L"|\\??\\" +
         OtherProgramFile(L"stale.tmp") + L"||";
}

void ScheduleOtherProgram() {
  RemoveTree(OtherProgramFolder());
  CreateDirectoryW(OtherProgramFolder().c_str(), nullptr);
  Check(WriteAll(OtherProgramFile(L"new.dll"), "its new library") && WriteAll(OtherProgramFile(L"lib.dll"), "its old library") &&
            WriteAll(OtherProgramFile(L"stale.tmp"), "its stale file"),
        "another program's files");
  Check(MoveFileExW(OtherProgramFile(L"new.dll").c_str(), OtherProgramFile(L"lib.dll").c_str(),
                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) &&
            MoveFileExW(OtherProgramFile(L"stale.tmp").c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT),
        "another program's operations scheduled for the restart");
  CheckOtherProgramPending("as it scheduled them");
}

}  // namespace

void CheckOtherProgramPending(const char* when) {
  Check(PendingRenames().find(OtherProgramPending()) != std::wstring::npos,
        std::string("another program's operations stay as they were (") + when + "): " + Narrow(PendingRenames()));
}

// A removal before the restart that a quiet installation asked for (3010): the new file waiting
// beside the held one goes, and so does its replacement, so that the restart brings nothing of the
// product back. Once with the holder ended before the removal (0: nothing of ours pending), once
// with it still running (3010: the held file goes at the restart); the restart is the script's.
void RoadRestartPendingRemoval() {
  ScheduleOtherProgram();
  const std::wstring replacement = RunningImage() + L".new-at-restart";
  const struct {
    const char* what;
    bool holderEndsFirst;
    DWORD removal;  // the removal's exit code
  } cases[] = {
      {"the holder ended before the removal", true, 0},
      {"the holder still running during the removal", false, 3010},
  };
  for (const auto& c : cases) {
    Step((std::string("/quiet over a held Lockmere.exe, then the quiet removal, ") + c.what).c_str());
    bool shown = false;
    if (!EntryExists()) {
      DWORD installed = RunWatched(SetupCommand(L"/quiet"), &shown);
      Check(installed == 0, "installed again: exit code " + std::to_string(installed) + ", want 0");
    }
    Process running;
    Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &running), "the holder runs from the install folder");
    DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
    Check(code == 3010, "the installation: exit code " + std::to_string(code) + ", want 3010");
    Check(Exists(replacement) && PendingRenames().find(L"\\??\\" + replacement + L"|") != std::wstring::npos,
          "the new file waits for the restart: " + Narrow(PendingRenames()));
    if (c.holderEndsFirst) EndRunning(running);
    DeleteFileW(LogPath().c_str());
    code = RunWatched(RegisteredQuietRemoval() + L" /log \"" + LogPath() + L"\"", &shown);
    EndRunning(running);
    Check(code == c.removal, "the removal: exit code " + std::to_string(code) + ", want " + std::to_string(c.removal));
    Check(!EntryExists(), "the entry is gone");
    Check(!Exists(replacement), "the new file is gone");
    const std::wstring pending = PendingRenames();
    Check(pending.find(replacement) == std::wstring::npos, "its replacement is taken back: " + Narrow(pending));
    const std::string log = ReadLog(LogPath());
    CheckLogHas(log, L"took back the replacement at the next restart of " + RunningImage(), "names what it took back");
    CheckLogHas(log, L"removed " + replacement, "names the new file as removed");
    if (c.holderEndsFirst) {
      Check(!Exists(InstallFolder()), "nothing is left of the install folder");
      Check(pending.find(InstallFolder()) == std::wstring::npos, "nothing of ours in Program Files is pending: " + Narrow(pending));
    } else {
      Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{L"Lockmere.exe"},
            "only the held file waits for the restart");
      Check(pending.find(L"\\??\\" + RunningImage() + L"||") != std::wstring::npos,
            "the held file goes at the restart: " + Narrow(pending));
    }
    CheckOtherProgramPending("after the removal");
  }
}

// An installation and a repair before the restart: after a quiet removal that left a held file
// to be deleted then, the installation takes that deletion back, so that its tree stands after
// the restart; the same quiet installation again while the file is still held takes the earlier
// run's new file over and writes its own, and the list holds one replacement as before, nothing
// twice (then running-after-restart: the new product's tree exactly).
void RoadRestartHeldRepair() {
  ScheduleOtherProgram();
  Step("a quiet removal while Lockmere.exe is held, then the holder ends and /quiet installs again");
  Process running;
  Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &running), "the holder runs from the install folder");
  bool shown = false;
  DWORD code = RunWatched(RegisteredQuietRemoval(), &shown);
  EndRunning(running);
  Check(code == 3010, "the removal: exit code " + std::to_string(code) + ", want 3010");
  Check(PendingRenames().find(L"\\??\\" + RunningImage() + L"||") != std::wstring::npos,
        "the held file goes at the restart: " + Narrow(PendingRenames()));
  DeleteFileW(LogPath().c_str());
  code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
  Check(code == 0, "the installation: exit code " + std::to_string(code) + ", want 0");
  Check(PendingRenames().find(L"\\??\\" + InstallFolder()) == std::wstring::npos,
        "the removal's deletions in the product's folders are taken back: " + Narrow(PendingRenames()));
  CheckLogHas(ReadLog(LogPath()), L"deletions at the next restart in the product's folders", "says so");
  CheckOtherProgramPending("after the installation");

  Step("a windowless program holds Lockmere.exe open, then /quiet over it twice");
  Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &running), "the holder runs from the install folder");
  code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 3010, "the installation: exit code " + std::to_string(code) + ", want 3010");
  const std::wstring first = PendingRenames();
  const std::wstring pair = L"\\??\\" + RunningImage() + L".new-at-restart|!\\??\\" + RunningImage() + L"|";
  Check(first.find(pair) != std::wstring::npos, "Lockmere.exe is replaced at the restart: " + Narrow(first));
  DeleteFileW(LogPath().c_str());
  code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
  Check(code == 3010, "the repair: exit code " + std::to_string(code) + ", want 3010");
  const std::wstring second = PendingRenames();
  Check(second == first, "the repair leaves the list as the installation did, nothing twice: " + Narrow(second));
  const size_t at = second.find(pair);
  Check(at != std::wstring::npos && second.find(pair, at + 1) == std::wstring::npos, "one replacement of Lockmere.exe");
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"in use by another program, replaced at the next restart: " + RunningImage(),
              "names the file replaced at the restart");
  Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
  CheckOtherProgramPending("after the repair");
  EndRunning(running);
}

// After the restart of RoadRestartPendingRemoval: nothing of the product, nothing pending, and
// what the other program asked for done.
int RunAfterRestartRemoved(const Road&) {
  Check(PendingRenames().empty(), "the restart ran every pending operation: " + Narrow(PendingRenames()));
  Check(!Exists(InstallFolder()) && !Exists(VendorFolder()), "the product's folders are gone");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "its shortcuts are gone");
  Check(!EntryExists(), "its entry is gone");
  CheckOtherProgramDone();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

void CheckOtherProgramDone() {
  const std::vector<unsigned char> library = ReadAll(OtherProgramFile(L"lib.dll"));
  Check(std::string(library.begin(), library.end()) == "its new library", "the other program's new library is in place");
  Check(!Exists(OtherProgramFile(L"new.dll")) && !Exists(OtherProgramFile(L"stale.tmp")),
        "the other program's operations ran");
  RemoveTree(OtherProgramFolder());
}

namespace {

// Pairs put into the list as written ("|" after each name), after the pairs that are there.
void AddPending(const std::wstring& pairs) {
  const std::wstring text = PendingRenames();
  std::vector<std::wstring> names;
  for (size_t at = 0, end; at < text.size() && (end = text.find(L'|', at)) != std::wstring::npos; at = end + 1) {
    names.push_back(text.substr(at, end - at));
  }
  std::wstring list;
  for (size_t i = 0; i + 1 < names.size() && !names[i].empty(); i += 2) list += names[i] + L"|" + names[i + 1] + L"|";
  list += pairs + L"|";
  for (wchar_t& c : list) c = c == L'|' ? L'\0' : c;
  HKEY key = nullptr;
  Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManagerKey(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS &&
            RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list.data()),
                           static_cast<DWORD>(list.size() * sizeof(wchar_t))) == ERROR_SUCCESS,
        "operations put into the list");
  if (key) RegCloseKey(key);
}

// How many operations of the list have a source that starts with start.
size_t PendingFrom(const std::wstring& start) {
  const std::wstring list = L"|" + PendingRenames();
  size_t count = 0;
  for (size_t at = list.find(L"|\\??\\" + start); at != std::wstring::npos; at = list.find(L"|\\??\\" + start, at + 1)) {
    // A source follows a pair's end ("||" or a target's "|"): every other name is a source.
    ++count;
  }
  return count;
}

}  // namespace

// Operations of ours that later runs made moot (a removal's working folder left for the restart
// that the next run's recovery removed, a killed run's staging folder, a new file for the restart that is gone) taken
// back by the next run; another program's operations, one in the install folder whose file is still
// there and one in a folder named as ours but not marked as ours all stay exactly as they were.
void RoadMootOperations() {
  ScheduleOtherProgram();
  Step("the quiet removal, which leaves nothing of its working folder for the restart");
  bool shown = false;
  DWORD code = RunWatched(RegisteredQuietRemoval(), &shown);
  Check(code == 0, "the removal: exit code " + std::to_string(code) + ", want 0");
  AwaitNoUninstaller();
  const std::wstring temp = TempFolder();
  Check(PendingFrom(temp + L"Uninst.") == 0, "the removal left nothing of its working folder for the restart");
  Step("operations of ours made moot, and others, put into the list");
  const std::wstring unmarked = temp + L"Uninst.12345678";
  CreateDirectoryW(unmarked.c_str(), nullptr);
  const std::wstring killedStaging = L"\\??\\" + temp + L"Quillon_Setup.0badf00d\\backup\\0||";
  // A working copy that could not have its folder removed as it ended left it for the restart.
  const std::wstring deadWorking = L"\\??\\" + temp + L"Uninst.0badf00d\\Uninst.exe||\\??\\" + temp + L"Uninst.0badf00d||";
  const std::wstring newFileGone = L"\\??\\" + RunningImage() + L".new-at-restart|!\\??\\" + RunningImage() + L"|";
  const std::wstring notMarked = L"\\??\\" + unmarked + L"\\gone||";
  const std::wstring anotherGone = L"\\??\\C:\\another-program\\gone||";
  // The removal took the product away: a file of the user's in its install folder stands for one
  // of ours that is still there.
  const std::wstring usersFile = InstallFolder() + L"\\notes.txt";
  CreateDirectoryW(VendorFolder().c_str(), nullptr);
  CreateDirectoryW(InstallFolder().c_str(), nullptr);
  Check(WriteAll(usersFile, "the user's notes"), "a file of the user's in the install folder");
  // (A rename: a successful installation takes deletions in its folders back.)
  const std::wstring oursThere = L"\\??\\" + usersFile + L"|!\\??\\" + usersFile + L".old|";
  AddPending(killedStaging + deadWorking + notMarked + newFileGone + anotherGone + oursThere);
  const std::wstring staying = notMarked + anotherGone + oursThere;
  const std::wstring before = PendingRenames();
  Step("the next run, a quiet installation");
  DeleteFileW(LogPath().c_str());
  code = RunWatched(SetupCommand(L"/quiet /log \"" + LogPath() + L"\""), &shown);
  Check(code == 0, "the installation: exit code " + std::to_string(code) + ", want 0");
  Check(DeleteFileW(usersFile.c_str()) != 0, "the user's file stayed");
  CheckInstalledTree();
  const std::wstring after = PendingRenames();
  Check(after == OtherProgramPending() + staying + L"|",
        "only the moot operations of ours are gone: before " + Narrow(before) + ", after " + Narrow(after));
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"took back 4 operations of earlier runs for the next restart",
              "says how many it took back");

  // The user's file is gone now: its rename too is moot.
  Step("a killed run's operation again, then the quiet removal: the uninstaller takes both back");
  AddPending(killedStaging);
  DeleteFileW(LogPath().c_str());
  code = RunWatched(RegisteredQuietRemoval() + L" /log \"" + LogPath() + L"\"", &shown);
  Check(code == 0, "the removal: exit code " + std::to_string(code) + ", want 0");
  AwaitNoUninstaller();
  Check(PendingRenames().find(killedStaging) == std::wstring::npos, "the killed run's operation is gone: " + Narrow(PendingRenames()));
  Check(PendingRenames().find(OtherProgramPending() + notMarked + anotherGone) == 0, "the others stay: " + Narrow(PendingRenames()));
  Check(PendingRenames().find(usersFile) == std::wstring::npos, "the rename of the user's file is gone");
  CheckLogHas(ReadLog(LogPath()), L"took back 2 operations of earlier runs for the next restart", "says how many it took back");
  RemoveTree(unmarked);
  RemoveTree(OtherProgramFolder());
}

// After the restart of RoadRestartHeldOver: the new product's tree exactly, nothing pending.
int RunAfterRestartOver(const Road&) {
  Check(PendingRenames().empty(), "the restart ran every pending operation: " + Narrow(PendingRenames()));
  if (Exists(OtherProgramFolder())) CheckOtherProgramDone();
  CheckInstalledTree();
  CheckUninstallEntry();
  Check(!Exists(RunningImage() + L".new-at-restart"), "no new file is left beside Lockmere.exe");
  Check(!Exists(ComponentImage() + L".new-at-restart"), "no new file is left beside Tallen\\Tallen.exe");
  Check(StagingFolders(L"Quillon_Setup").empty(), "no staging folder is left");
  CleanMachine();
  return g_Failures ? 1 : 0;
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

namespace {

std::wstring QuietRemovalCommand() {
  wchar_t data[1024] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"QuietUninstallString", RRF_RT_REG_SZ, nullptr, data, &bytes);
  return data;
}

// A passive run held at its progress page, working and holding the mutex, until released.
struct WorkingRun {
  Process process;
  HWND wizard = nullptr;
  std::vector<HANDLE> worker;
};

bool StartWorkingRun(WorkingRun* run) {
  run->process = Run(SetupCommand(L"/passive"));
  run->wizard = WaitForWindowOf(run->process.pid, run->process.handle, true, 60000);
  if (run->wizard) run->worker = HoldThreadsOf(run->process.pid, GetWindowThreadProcessId(run->wizard, nullptr));
  return !run->worker.empty() && InstallationMutexExists() &&
         WindowText(GetDlgItem(run->wizard, IDC_TITLE)) == ProgressHeading();
}

}  // namespace

// A wizard left open holds no one-run-at-a-time mutex: unattended runs install and remove beside
// it, and its staging folder outlives their recovery of dead runs. Its own Next to the
// installation meets a run in progress: a box says so, and it stays on its page until it can go.
void RoadIdleWizard() {
  Step("a wizard waits on its first page");
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  if (!Start(SetupExe(L"Quillon_Setup.exe")) || !OpenWizard()) return;
  Check(!InstallationMutexExists(), "the waiting wizard holds no mutex");

  Step("beside it, a quiet installation and a quiet removal");
  bool shown = false;
  DWORD code = RunWatched(SetupCommand(L"/quiet"), &shown);
  Check(code == 0, "the quiet installation exits 0, got " + std::to_string(code));
  CheckInstalledTree();
  code = RunWatched(QuietRemovalCommand(), &shown);
  Check(code == 0, "the quiet removal exits 0, got " + std::to_string(code));
  Check(!EntryExists() && !Exists(InstallFolder()), "the product is removed");
  Check(StagingFolders(L"Quillon_Setup").size() == before.size() + 1, "the wizard's staging folder is still there");

  Step("the wizard's Next to the installation while another run installs");
  ClickToConfirmation();
  WorkingRun other;
  Check(StartWorkingRun(&other), "a passive run is at its progress page, holding the mutex");
  Click(IDC_NEXT, true);  // posted: the box it opens holds the click until it is answered
  HWND box = WaitForWindowOf(g_Setup.dwProcessId, g_Setup.hProcess, false, 30000);
  Check(box != nullptr, "a box says that another run is in progress");
  if (box) {
    CheckText(Text(GetDlgItem(box, 0xFFFF)), expected::WithTitle(expected::kInstallMustWait.In(*g_UiLanguage)),
              "the box's text");
    Screenshot("idle-wizard-must-wait");
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  }
  for (DWORD start = GetTickCount(); box && IsWindow(box) && GetTickCount() - start < 10000;) Sleep(50);
  Check(WaitForHeading(kConfirmPage, 5000), "the wizard stays on its confirmation page");
  ReleaseThreads(other.worker);
  code = AwaitExit(other.process, "the passive run");
  Check(code == 0, "the passive run installs, got " + std::to_string(code));

  Step("once it has ended, the wizard installs");
  Click(IDC_NEXT, false);
  Check(WaitForHeading(kCompletePage, 60000), "the wizard reaches its completion page");
  Click(IDC_NEXT, true);
  code = WaitForExit(30000);
  Check(code == 0, "the wizard's run exits 0, got " + std::to_string(code));
  CheckInstalledTree();
  CheckUninstallEntry();
  Check(StagingFolders(L"Quillon_Setup") == before, "no staging folder is left");
}

namespace {

// The process a log line "started again: <image> (process N, ..." names; 0 when there is none.
DWORD RestartedPid(const std::string& log) {
  const std::string head = Utf8(L"started again: " + RunningImage() + L" (process ");
  const size_t at = log.find(head);
  return at == std::string::npos ? 0 : static_cast<DWORD>(strtoul(log.c_str() + at + head.size(), nullptr, 10));
}

}  // namespace

namespace {

// The box the wizard's Install click opens while the product runs, found and checked; null when it
// did not appear.
HWND AwaitProgramsBox(bool screenshot) {
  Click(IDC_NEXT, true);  // posted: the box it opens holds the click until it is answered
  HWND box = WaitForWindowOf(g_Setup.dwProcessId, g_Setup.hProcess, false, 30000);
  Check(box != nullptr, "a box names the running programs");
  if (!box) return nullptr;
  std::wstring want = expected::WithTitle(expected::kProgramsRunning.In(*g_UiLanguage));
  const size_t at = want.find(L"%s");
  if (at != std::wstring::npos) want.replace(at, 2, L"Lockmere.exe");
  CheckText(Text(GetDlgItem(box, 0xFFFF)), want, "the box's text names the program");
  int buttons = 0;
  for (int id : {IDYES, IDNO, IDCANCEL}) buttons += GetDlgItem(box, id) && IsWindowVisible(GetDlgItem(box, id));
  Check(buttons == 3, "the box offers three answers, got " + std::to_string(buttons));
  if (screenshot) Screenshot("running-wizard-box");
  return box;
}

void Answer(HWND box, int id) {
  if (!box) return;
  PostMessageW(GetDlgItem(box, id), BM_CLICK, 0, 0);
  for (DWORD start = GetTickCount(); IsWindow(box) && GetTickCount() - start < 10000;) Sleep(50);
  Check(!IsWindow(box), "the box is answered");
}

// A passive run that ends with 3010: it ends by itself, its completion page saying that a restart
// finishes the installation, with why each file is replaced at the restart in the log.
void PassiveAtRestart(const wchar_t* switches, const std::vector<std::pair<std::wstring, std::wstring>>& replaced,
                      const char* screenshot) {
  std::vector<std::vector<unsigned char>> before;
  for (const auto& file : replaced) before.push_back(ReadAll(file.second));
  DeleteFileW(LogPath().c_str());
  Process run = Run(SetupCommand(L"/passive" + std::wstring(switches) + L" /log \"" + LogPath() + L"\""));
  HWND wizard = WaitForWindowOf(run.pid, run.handle, true, 60000);
  Check(wizard != nullptr, "the passive run shows its progress");
  bool complete = false;
  for (DWORD start = GetTickCount(); wizard && !complete && GetTickCount() - start < 60000; Sleep(20)) {
    complete = WindowText(GetDlgItem(wizard, IDC_TITLE)) == CompleteHeading();
    if (WaitForSingleObject(run.handle, 0) == WAIT_OBJECT_0) break;
  }
  Check(complete, "the passive run shows its completion page");
  if (complete) {
    CheckText(WindowText(GetDlgItem(wizard, IDC_MESSAGE)),
              expected::WithTitle(expected::kCompleteAtRestart.In(*g_UiLanguage)),
              "the completion page says that a restart finishes the installation");
    Screenshot(screenshot);
  }
  const DWORD code = AwaitExit(run, "the passive run");
  Check(code == 3010, "the passive run ends by itself with 3010, got " + std::to_string(code));
  const std::string log = ReadLog(LogPath());
  CheckLogHas(log, L"exit code 3010", "gives the exit code");
  Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
  Check(EntryExists(), "3010: the uninstall entry is written");
  for (size_t i = 0; i < replaced.size(); ++i) {
    const auto& file = replaced[i];
    CheckLogHas(log, file.first + L", replaced at the next restart: " + file.second,
                "names the file replaced at the restart, and why");
    Check(ReadAll(file.second) == before[i], "the file is as it was until the restart: " + Narrow(file.second));
    const bool scheduled = PendingRenames().find(L"\\??\\" + file.second + L".new-at-restart|!\\??\\" +
                                                 file.second + L"|") != std::wstring::npos;
    Check(scheduled, "the new file replaces it at the restart: " + Narrow(PendingRenames()));
  }
  DeleteFileW(LogPath().c_str());
}

}  // namespace

// The wizard's Install click while the installed program runs: a box names it and offers to close
// it and go on (asked to close as unattended runs ask it), to go on and leave it running, or to go
// back to the confirmation page, with the mutex let go again. Each answer does what it says, and
// the program closed is started again once the installation has succeeded. What is left running,
// or holds its file without a window to ask, is replaced at the restart: 3010, and the completion
// page says so.
void RoadRunningWizard() {
  const struct {
    const char* what;
    bool back;          // went back first, then closed
    int answer;         // the answer that installs
    const wchar_t* became;
    bool closes;
    bool windowless;    // the stand-in holds its own image open and has no window to be asked by
    // Why its image is replaced at the restart: 3010, and the completion page says so; null: 0.
    const wchar_t* atRestart;
  } cases[] = {
      {"close them and go on", false, IDYES, L"closed: ", true, false, nullptr},
      {"go on, finished at the next restart", false, IDNO, L"left running: ", false, false,
       L"its program left running as asked"},
      {"a holder without a window: close them and go on", false, IDYES, L"running without a window to ask: ", false,
       true, L"in use by another program"},
      {"go back, then close them and go on", true, IDYES, L"closed: ", true, false, nullptr},
  };
  bool first = true;
  for (const auto& c : cases) {
    Step((std::string("the wizard over the running program: ") + c.what).c_str());
    Process running;
    Check(StartRunning(c.windowless ? L"--hold \"" + RunningImage() + L"\"" : L"--window", c.windowless, &running),
          "the program runs from the install folder");
    const std::wstring named = RunningImage() + L" (process " + std::to_wstring(running.pid);
    DeleteFileW(LogPath().c_str());
    if (!Start(SetupExe(L"Quillon_Setup.exe"), L"/log \"" + LogPath() + L"\"") || !OpenWizard()) {
      EndRunning(running);
      return;
    }
    ClickToConfirmation();
    if (c.back) {
      Answer(AwaitProgramsBox(false), IDCANCEL);
      Check(WaitForHeading(kConfirmPage, 5000), "back: the wizard stays on its confirmation page");
      Check(WaitForSingleObject(running.handle, 0) == WAIT_TIMEOUT, "back: the program still runs, unasked");
      Check(!InstallationMutexExists(), "back: the waiting wizard holds no mutex");
    }
    Answer(AwaitProgramsBox(first), c.answer);
    first = false;
    Check(WaitForHeading(kCompletePage, 60000), "the wizard reaches its completion page");
    const expected::UiText& said = c.atRestart ? expected::kCompleteAtRestart : expected::kCompleteText;
    CheckText(Text(Item(IDC_MESSAGE)), expected::WithTitle(said.In(*g_UiLanguage)), "the completion page's text");
    if (c.atRestart && !c.windowless) Screenshot("running-wizard-at-restart");
    Click(IDC_NEXT, true);
    const DWORD code = WaitForExit(30000);
    const DWORD want = c.atRestart ? 3010 : 0;
    Check(code == want, "the wizard's run exits " + std::to_string(want) + ", got " + std::to_string(code));
    const std::string log = ReadLog(LogPath());
    if (c.back) CheckLogHas(log, L"the user chose to go back", "the log says the user went back");
    if (c.answer == IDYES && !c.windowless) {
      CheckLogHas(log, L"asked to close: " + named + L", 1 windows)", "names it as asked to close");
    }
    if (c.answer == IDNO) {
      Check(log.find(Utf8(L"asked to close: " + named)) == std::string::npos, "it was not asked to close");
    }
    CheckLogHas(log, c.became + named + L")", "says what became of it");
    Check(log.find("FAILED ") == std::string::npos, "the log has no failure line");
    Check((WaitForSingleObject(running.handle, 0) == WAIT_OBJECT_0) == c.closes,
          c.closes ? "the program has closed" : "the program is still running");
    if (c.atRestart) {
      // Left running, or held: its image stays untouched, and the new one replaces it at the restart.
      CheckLogHas(log, c.atRestart + std::wstring(L", replaced at the next restart: ") + RunningImage(),
                  "names the image replaced at the restart, and why");
      Check(ReadAll(RunningImage()) == ReadAll(BuildPath(L"tests\\e2e\\sample_program.exe")),
            "the running image is as it was until the restart");
      Check(PendingRenames().find(L"|!\\??\\" + RunningImage() + L"|") != std::wstring::npos,
            "the new file replaces it at the restart: " + Narrow(PendingRenames()));
      Check(EntryExists(), "3010: the uninstall entry is written");
    } else {
      CheckInstalledTree();
      Check(PendingRenames().find(InstallFolder()) == std::wstring::npos,
            "nothing of ours is pending: " + Narrow(PendingRenames()));
    }
    // Closed by the wizard's run: started again once it has succeeded; left running: not.
    const DWORD again = RestartedPid(log);
    Check((again != 0) == c.closes, c.closes ? "the log names the program started again" : "none was started again");
    if (again != 0) {
      Process restarted;
      restarted.handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, again);
      Check(restarted.handle && WaitForSingleObject(restarted.handle, 0) == WAIT_TIMEOUT, "and it runs");
      EndRunning(restarted);
    }
    EndRunning(running);
  }

  Step("nothing running: no box, straight to the installation");
  DeleteFileW(LogPath().c_str());
  if (!Start(SetupExe(L"Quillon_Setup.exe"), L"/log \"" + LogPath() + L"\"") || !OpenWizard()) return;
  ClickToConfirmation();
  Click(IDC_NEXT, false);
  Check(WaitForHeading(kCompletePage, 60000), "the wizard reaches its completion page, no box between");
  Click(IDC_NEXT, true);
  Check(WaitForExit(30000) == 0, "the wizard's run exits 0");
  CheckLogHas(ReadLog(LogPath()), L"no program of the product is running", "the log says none was running");
}

// The program a quiet run closed is started again once the run has succeeded: the same image,
// now the new one, with the command line it had, and the log names it (the command line and the
// working folder themselves: restart_programs_test). /norestartapplications leaves it closed, and says so.
void RoadRunningRestart() {
  const struct {
    const char* what;
    const wchar_t* switches;
    bool restarted;
  } cases[] = {
      {"closed, then started again", L"", true},
      {"closed, and left closed as asked", L" /norestartapplications", false},
  };
  for (const auto& c : cases) {
    Step((std::string("running with a window that closes, /quiet over it: ") + c.what).c_str());
    Process running;
    Check(StartRunning(L"--window", false, &running), "the program runs from the install folder");
    const std::wstring named = RunningImage() + L" (process " + std::to_wstring(running.pid);
    DeleteFileW(LogPath().c_str());
    bool shown = false;
    const DWORD code =
        RunWatched(SetupCommand(L"/quiet" + std::wstring(c.switches) + L" /log \"" + LogPath() + L"\""), &shown);
    Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
    const std::string log = ReadLog(LogPath());
    CheckLogHas(log, L"closed: " + named + L")", "names it as closed");
    Check(WaitForSingleObject(running.handle, 0) == WAIT_OBJECT_0, "the program that ran has closed");
    CheckInstalledTree();
    const DWORD pid = RestartedPid(log);
    if (c.restarted) {
      Check(pid != 0 && pid != running.pid, "the log names the program started again, by a new process id");
      CheckLogHas(log, L", was " + std::to_wstring(running.pid) + L")", "and the process it replaces");
      Check(log.find("without arguments") == std::string::npos, "its command line was read");
      Process again;
      again.pid = pid;
      again.handle = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
      Check(again.handle != nullptr, "the process started again is there");
      if (again.handle) {
        wchar_t image[MAX_PATH] = L"";
        DWORD size = MAX_PATH;
        QueryFullProcessImageNameW(again.handle, 0, image, &size);
        Check(_wcsicmp(image, RunningImage().c_str()) == 0, "it runs from the install folder: " + Narrow(image));
        bool window = false;
        for (DWORD start = GetTickCount(); !window && GetTickCount() - start < 10000; Sleep(50)) {
          FoundWindow found{pid, nullptr};
          EnumWindows(FindVisibleOf, reinterpret_cast<LPARAM>(&found));
          window = found.window != nullptr;
          if (WaitForSingleObject(again.handle, 0) == WAIT_OBJECT_0) break;
        }
        Check(window, "it runs, its window shown");
        EndRunning(again);
      }
    } else {
      Check(pid == 0, "no program was started again");
      CheckLogHas(log, L"1 programs closed by this run are not started again, as /norestartapplications asks",
                  "the log says why it stays closed");
    }
    EndRunning(running);
  }
}

// The restart roads of a passive run and of the wizard (restart-road.sh, then
// running-after-restart): a windowless holder under /passive, and the wizard's answer to finish
// at the restart with the program's window left running; both 3010, their completion page saying
// so.
void RoadRestartPassive() {
  Step("a windowless program holds Lockmere.exe open, Tallen\\Tallen.exe runs with its window, "
       "then /passive /nocloseapplications over them");
  // The holder is not the product's: no switch for the product's programs reaches it.
  const std::wstring holderImage = TempFolder() + L"holder.exe";
  Process holder, component;
  Check(StartRunning(L"--hold \"" + RunningImage() + L"\"", true, &holder, holderImage, RunningImage()),
        "a program holds Lockmere.exe open");
  Check(StartRunning(L"--window", false, &component, ComponentImage()), "Tallen\\Tallen.exe runs with its window");
  PassiveAtRestart(L" /nocloseapplications",
                   {{L"in use by another program", RunningImage()},
                    {L"its program left running as asked", ComponentImage()}},
                   "restart-passive");
  Check(WaitForSingleObject(component.handle, 0) == WAIT_TIMEOUT, "Tallen\\Tallen.exe is still running");
  EndRunning(holder);
  EndRunning(component);
  DeleteFileW(holderImage.c_str());
}

void RoadRestartWizard() {
  Step("the program runs with its window, and the wizard's user chooses to finish at the restart");
  Process running;
  Check(StartRunning(L"--window", false, &running), "the program runs from the install folder");
  if (!Start(SetupExe(L"Quillon_Setup.exe")) || !OpenWizard()) {
    EndRunning(running);
    return;
  }
  ClickToConfirmation();
  Answer(AwaitProgramsBox(false), IDNO);
  Check(WaitForHeading(kCompletePage, 60000), "the wizard reaches its completion page");
  CheckText(Text(Item(IDC_MESSAGE)), expected::WithTitle(expected::kCompleteAtRestart.In(*g_UiLanguage)),
            "the completion page says that a restart finishes the installation");
  Screenshot("restart-wizard");
  Click(IDC_NEXT, true);
  const DWORD code = WaitForExit(30000);
  Check(code == 3010, "the wizard's run exits 3010, got " + std::to_string(code));
  Check(WaitForSingleObject(running.handle, 0) == WAIT_TIMEOUT, "the program is still running");
  EndRunning(running);
  Check(EntryExists(), "3010: the uninstall entry is written");
  Check(PendingRenames().find(L"|!\\??\\" + RunningImage() + L"|") != std::wstring::npos,
        "Lockmere.exe is replaced at the restart: " + Narrow(PendingRenames()));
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
