#pragma once
// What the end-to-end roads share: reporting, the machine state the setup program changes, and
// an installation to start a road from.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "common/product_identity.h"

namespace e2e {

constexpr wchar_t kTitle[] = L"Lockmere " QUILLON_VERSION_LABEL;
constexpr const wchar_t* kUninstallKey = kUninstallKeyPath;

extern std::string g_UiName;  // "en" or "ja"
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

void CheckInstalledTree();
void CheckShortcut(const std::wstring& path);
void CheckUninstallEntry();

// Quillon_Setup.exe walked straight through to "Installation Complete" and closed.
bool InstallProduct();

// Driving the program (e2e_driver.cpp).
std::wstring SetupExe(const wchar_t* name);
bool Start(const std::wstring& exe);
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
Process Run(std::wstring command);
DWORD AwaitExit(Process& process, const char* what);  // the exit code; ended after a minute
// Runs the command and waits for it, watching every top-level window of the machine: the exit
// code, and in *shown whether any window appeared that was not there before (the uninstaller's
// working copy is another process, so no process filter would see its boxes).
DWORD RunWatched(const std::wstring& command, bool* shown);
// A visible top-level window of process pid captioned with the product title: the wizard or a
// box; none when the process ends first.
HWND WaitForWindowOf(DWORD pid, HANDLE process, bool wizard, DWORD timeoutMs);
bool EntryExists();  // the uninstall key

int RunUninstallRoad();
int RunUnattendedRoad();
int RunKeyboardRoad();
int RunUndoRoad();
int RunRemovalRoad();
int RunCrashRoad();

// The wizard walked from its first page to the confirmation, and on to the installation.
void WalkToConfirmation(bool licenceDocument, bool screenshots);
void InstallFromConfirmation(bool screenshots);

// The progress page's heading in the road's language.
std::wstring ProgressHeading();

// The setup process and its wizard, for roads that drive it otherwise than by clicks.
extern PROCESS_INFORMATION g_Setup;
extern HWND g_Dialog;
HWND Item(int id);
HWND Focus();  // the wizard thread's focus
std::wstring SetupExe(const wchar_t* name);
bool Start(const std::wstring& exe);
bool OpenWizard();
bool WaitForHeading(int page, DWORD timeoutMs);
DWORD WaitForExit(DWORD timeoutMs);

}  // namespace e2e
