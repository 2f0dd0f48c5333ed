#pragma once
// What the end-to-end roads share: reporting, the machine state the setup program changes, and
// an installation to start a road from.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "identity/product_identity.h"
#include "support/product_version.h"
#include "support/ui_language.h"

namespace e2e {

constexpr const wchar_t* kTitle = expected::kProductTitle;
constexpr const wchar_t* kUninstallKey = kUninstallKeyPath;

extern const InterfaceLanguage* g_UiLanguage;  // the interface language of the road (--ui=<tag>)
extern std::string g_UiName;                    // its tag
extern std::string g_Road;
extern int g_Failures;

std::string Narrow(const std::wstring& w);
void Check(bool ok, const std::string& what);
void CheckText(const std::wstring& got, const std::wstring& want, const std::string& what);
void CheckStartsWith(const std::wstring& got, const std::wstring& want, const std::string& what);
void Step(const char* what);
std::wstring Text(HWND window);  // WM_GETTEXT, across processes
void Screenshot(const char* name);

std::wstring SpecialFolder(int csidl);
std::wstring ProgramFiles();
std::wstring VendorFolder();
std::wstring InstallFolder();
std::wstring StartMenuShortcut();
std::wstring DesktopShortcut();
void CleanMachine();
std::set<std::wstring> StagingFolders(const std::wstring& stem);
// Whether the uninstaller's working folders ("Uninst*") are again exactly before, within 5 s.
bool WorkingFoldersBackWithin5s(const std::set<std::wstring>& before);

// The programs' own logs of runs without /log in the temporary folder: the names of program's
// (Quillon_Setup, Quillon_Uninst), oldest first, and the full path of the newest (empty: none).
// Every file whose name starts with the program word must be one of them, named
// "<program> <yyyymmdd-hhmmss.mmm>Z <file version> <process>[-n].log": each other one is a failed check.
std::vector<std::wstring> DefaultLogs(const std::wstring& program);
std::wstring NewestDefaultLog(const std::wstring& program);
// text, then the line that says where the run's log is and its path, as boxes end.
std::wstring WithLogLocation(const std::wstring& text, const std::wstring& log);
// How many of a program's logs stay in the temporary folder.
constexpr size_t kDefaultLogsKept = 10;

void CheckInstalledTree();
void CheckShortcut(const std::wstring& path);
void CheckUninstallEntry();

// Quillon_Setup.exe walked straight through to "Installation Complete" and closed.
bool InstallProduct();

// Driving the program (e2e_driver.cpp).
std::wstring SetupExe(const wchar_t* name);
bool Start(const std::wstring& exe, const std::wstring& arguments = L"");
bool OpenWizard();
HWND WaitForWindow(bool wizard, DWORD timeoutMs);  // the wizard, or the start-up box
bool Click(int id, bool endsDialog);
bool WaitForHeading(int page, DWORD timeoutMs);
DWORD WaitForExit(DWORD timeoutMs);

// Other processes: a command as the platform runs it, and its end.
struct Process {
  HANDLE handle = nullptr;
  DWORD pid = 0;
};
// environment: a block as CreateProcessW takes it (UTF-16), or null for the driver's own.
Process Run(std::wstring command, const std::vector<wchar_t>* environment = nullptr);
DWORD AwaitExit(Process& process, const char* what);  // the exit code; ended after a minute
// Runs the command and waits for it, watching every top-level window of the machine: the exit
// code, and in *shown whether any window appeared that was not there before (the uninstaller's
// working copy is another process, so no process filter would see its boxes).
// endWhenShown: a window that appears fails the run, and a box would wait for ever: the command is
// ended a second later (exit code 99).
DWORD RunWatched(const std::wstring& command, bool* shown, const std::vector<wchar_t>* environment = nullptr,
                 bool endWhenShown = false);
// A visible top-level window of process pid captioned with the product title: the wizard or a
// box; none when the process ends first.
HWND WaitForWindowOf(DWORD pid, HANDLE process, bool wizard, DWORD timeoutMs);
bool EntryExists();  // the uninstall key
// Once every uninstaller has ended: no operation of the platform's next restart names the
// temporary folder or the product's folders (pending_check.cpp). For every road's exit 0.
void CheckNothingOfOursPending(const std::string& at);

// The unattended runs (unattended_roads.cpp): the setup program's command with these arguments,
// the log read whole (its byte-order mark and line ends checked), a text looked for in it.
std::wstring SetupCommand(const std::wstring& arguments);
std::string ReadLog(const std::wstring& path);
std::string Utf8(const std::wstring& text);
void CheckLogHas(const std::string& log, const std::wstring& what, const std::string& why);
// The log's failure lines, without their times.
std::vector<std::string> FailureLines(const std::string& log);
// Every thread of process pid but keepThread (its wizard's) suspended: a run's worker held where
// it is, so that the run keeps working, and holding what it holds, for as long as a road needs.
// While held, the run is only looked at (WindowText), never sent a message: its wizard's thread
// may be waiting for a lock that the held worker has. Released by ReleaseThreads.
std::vector<HANDLE> HoldThreadsOf(DWORD pid, DWORD keepThread);
void ReleaseThreads(std::vector<HANDLE>& threads);
// A window's text as the window manager keeps it, without a message to its thread.
std::wstring WindowText(HWND window);
// The uninstaller's working copy reports before it ends: waits until no uninstaller runs.
void AwaitNoUninstaller();
// Whether a run holds the mutex that keeps a second installation or removal from starting.
bool InstallationMutexExists();

// ---- The roads ----

// A road as --road= names it: the function that runs it and gives the driver's exit code (for
// most roads their family's, which does what every road of the family does before and after the
// road's own steps), and what that function needs to know of it. The table is in e2e_driver.cpp.
struct Road {
  const char* name;
  int (*run)(const Road& road);
  void (*steps)();     // the road's own steps; none where run is the whole road
  int page = 0;        // the wizard roads: the page the wizard ends on; 0 for no wizard
  unsigned flags = 0;  // kRoad... below
};

enum RoadFlag : unsigned {
  kRoadFull = 1u << 0,            // a screenshot of every page, and every part of the installed state checked
  kRoadNoLicence = 1u << 1,       // the copy of the program that stages its licence under another name
  kRoadVeltoFile = 1u << 2,       // a file named VELTO in Program Files, where the vendor folder goes
  kRoadNoRichEdit = 1u << 3,      // run where Wine loads no rich edit library (CMake's environment)
  kRoadInstalledFirst = 1u << 4,  // the removal roads: from a quiet installation
  kRoadLeavesRestart = 1u << 5,   // the removal roads: what goes at the restart is left for the restart
  kRoadComponentFile = 1u << 6,   // a file of the user's named as a component folder, in the install folder
};

// The wizard walked by clicks, to the page the road ends on (e2e_driver.cpp).
int RunWizardRoad(const Road& road);

// Installed with the wizard, then removed by the registered command (uninstall_roads.cpp).
int RunUninstallRoad(const Road& road);
void RoadUninstall();
void RoadForeignFile();
void RoadInUse();
void RoadFolderInUse();
void RoadTamperedEntry();
void RoadCancel();
void RoadRefused();
void RoadQuiet();
void RoadQuietInUse();
void RoadPendingReplacement();

// The unattended switches (unattended_roads.cpp).
int RunUnattendedRoad(const Road& road);
void QuietRoad();
void QuietFailureRoad();
void PassiveRoad();
void SecondInstanceRoad();
void RefusedRoad();
void StagingFailsRoad();

// Keystrokes alone (keyboard_roads.cpp); each road is a whole of its own.
int RunKeysFull(const Road& road);
int RunKeysCancel(const Road& road);
int RunKeysLetters(const Road& road);

// All or nothing (undo_roads.cpp).
int RunUndoRoad(const Road& road);
void RoadHeldRootFile();
void RoadHeldComponentFile();
void RoadFirstInstallationFails();
void RoadStagingCut();

// The removal as deployment engines run it, and links in the product's place (removal_roads.cpp).
int RunRemovalRoad(const Road& road);
int RunAfterRestart(const Road& road);  // what the restart left (restart-road.sh)
void RoadNoRestart();
void RoadStartIn();
void RoadRelativeLog();
void RoadVendorInUse();
void RoadRestartHeld();
void RoadRestartVolume();
void RoadKill();
void RoadFirstKilled();
void RoadUnusableTemp();
void RoadNoMutex();
void RoadOutputPipe();
void RoadRetitled();
void RoadLinks();
void RoadLinkWizard();

// As deployment engines run the setup program (deploy_roads.cpp).
int RunDeployRoad(const Road& road);
void HiddenRefusedRoad();
void HiddenPassiveRoad();
void RetryRoad();
void LogsRoad();

// The machine as the setup program finds it (machine_roads.cpp): the product's own programs
// running from the install folder (installed first), a missing desktop folder, a wizard left open.
int RunRunningRoad(const Road& road);
int RunMachineRoad(const Road& road);
void RoadRunningOverInstall();
void RoadRunningRemoval();
void RoadRestartHeldOver();     // restart-road.sh: 3010, then the restart
void RoadRestartPassive();      // the same with /passive
void RoadRestartWizard();       // the same through the wizard's box
void RoadRestartHeldRemoval();  // the same for the removal (then removal-after-restart)
int RunAfterRestartOver(const Road& road);
void RoadRestartPendingRemoval();  // restart-road.sh: a removal before the restart (then pending-after-restart)
void RoadRestartHeldRepair();      // a repair before the restart (then running-after-restart)
int RunAfterRestartRemoved(const Road& road);
void RoadMootOperations();         // restart-road.sh: what later runs made moot taken back
// Another program's operations for the restart, put in by RoadRestartPendingRemoval and
// RoadRestartHeldRepair: still there exactly, and after the restart done.
void CheckOtherProgramPending(const char* when);
void CheckOtherProgramDone();
void RoadNoDesktopFolder();
void RoadIdleWizard();
void RoadRunningWizard();
void RoadRunningRestart();

// Folders swapped for links while the worker runs (swap_roads.cpp).
int RunSwapRoad(const Road& road);
void SwapFreshRoad();
void SwapOverRoad();

// Killed runs (crash_roads.cpp).
int RunCrashRoad(const Road& road);
void CrashOver();
void CrashFirst();
void CrashUndo();
void CrashRecovery();
void CrashPower();
void CrashTorn();
void CrashPowerCut();
void CrashUninstall();
void CrashRenamedRoad();
void CrashClean();
void CrashOwnImage();
void RoadOwnImageRestart();  // restart-road.sh
void CrashEverything();

// The wizard walked from its first page to the confirmation, and on to the installation.
void WalkToConfirmation(bool licenceDocument, bool screenshots);
void InstallFromConfirmation(bool screenshots);

// The progress and the completion page's headings in the road's language.
std::wstring ProgressHeading();
std::wstring CompleteHeading();

// The setup process and its wizard, for roads that drive it otherwise than by clicks.
extern PROCESS_INFORMATION g_Setup;
extern HWND g_Dialog;
HWND Item(int id);
HWND Focus();  // the wizard thread's focus
std::wstring SetupExe(const wchar_t* name);
bool Start(const std::wstring& exe, const std::wstring& arguments);
bool OpenWizard();
bool WaitForHeading(int page, DWORD timeoutMs);
DWORD WaitForExit(DWORD timeoutMs);

}  // namespace e2e
