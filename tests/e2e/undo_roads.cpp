// The all-or-nothing roads: a failed installation leaves the machine exactly as it was, and a
// failed staging leaves no staging folder.
//
//   undo-root       an earlier installation, changed by use, with Tallen.chm held open
//   undo-component  the same with Tallen\Tallen.exe held open
//   undo-first      a first installation that fails at the Start-menu shortcut
//   staging-cut     a copy of the program whose setting.ini container is cut short
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "install/machine_snapshot.h"
#include "resource.h"
#include "support/earlier_installation.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/test_paths.h"
#include "wizard/wizard_page_numbers.h"

namespace e2e {
namespace {

MachineSnapshot MachineState() {
  return TakeSnapshot({VendorFolder(), StartMenuShortcut(), DesktopShortcut()}, kUninstallKey);
}

// Straight through to the failure page and closed; the time from Next on the confirmation page
// to the failure page is printed (it includes the worker's one-second pause).
void InstallToTheFailurePage(const std::set<std::wstring>& stagingBefore) {
  if (!Start(SetupExe(L"Quillon_Setup.exe"))) return;
  if (!OpenWizard()) {
    WaitForExit(1000);
    return;
  }
  Step("install to the failure page");
  Click(IDC_NEXT, false);
  Click(IDC_AGREE, false);
  Click(IDC_NEXT, false);
  LARGE_INTEGER start, end, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Click(IDC_NEXT, false);
  bool failed = WaitForHeading(kFailedPage, 60000);
  QueryPerformanceCounter(&end);
  Check(failed, "the failure page follows");
  printf("[%s/%s] from Next to the failure page: %.0f ms\n", g_UiName.c_str(), g_Road.c_str(),
         1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  if (failed) Click(IDC_NEXT, true);
  DWORD code = WaitForExit(30000);
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  Check(StagingFolders(L"Quillon_Setup") == stagingBefore, "the staging folder is removed, backups and all");
}

void CheckSameMachine(const MachineSnapshot& before) {
  MachineSnapshot after = MachineState();
  Check(before == after, "every file, folder, shortcut and value as before\n" + SnapshotDifference(before, after));
}

void RoadHeldFile(const wchar_t* held) {
  if (!InstallProduct()) return;
  // With an entry that names the earlier version.
  ChangeLikeAnEarlierInstallation(InstallFolder(), kUninstallKey,
                                  {{L"DisplayName", L"Lockmere Ver.4.0.0"}, {L"DisplayVersion", L"Ver.4.0.0"}}, Check);
  const MachineSnapshot before = MachineState();
  const std::set<std::wstring> staging = StagingFolders(L"Quillon_Setup");
  HANDLE file = CreateFileW((InstallFolder() + L"\\" + held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  Check(file != INVALID_HANDLE_VALUE, "hold " + Narrow(held) + " open");
  InstallToTheFailurePage(staging);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  CheckSameMachine(before);
}

}  // namespace

void RoadHeldRootFile() { RoadHeldFile(L"Tallen.chm"); }
void RoadHeldComponentFile() { RoadHeldFile(L"Tallen\\Tallen.exe"); }

void RoadFirstInstallationFails() {
  const std::wstring blocker = StartMenuShortcut();
  Check(CreateDirectoryW(blocker.c_str(), nullptr) != 0, "a folder of the user's where the shortcut goes");
  WriteAll(blocker + L"\\kept.txt", "the user's");
  InstallToTheFailurePage(StagingFolders(L"Quillon_Setup"));
  Check(!Exists(VendorFolder()), "no VELTO folder");
  Check(IsFolder(blocker) && Exists(blocker + L"\\kept.txt"), "the user's folder stays");
  Check(!Exists(DesktopShortcut()), "no desktop shortcut");
  HKEY key = nullptr;
  bool entry = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  Check(!entry, "no uninstall entry");
  RemoveTree(blocker);
}

// A copy of the program with one container cut to its first bytes: staging fails at that row,
// after the rows before it were staged; the box, exit 1603, and no staging folder left.
void RoadStagingCut() {
  const std::wstring stem = L"Quillon_Cut";
  const std::wstring exe = TempFolder() + stem + L".exe";
  Check(CopyFileW(SetupExe(L"Quillon_Setup.exe").c_str(), exe.c_str(), FALSE) != 0, "copy the program");
  HMODULE image = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  // A single-language file: stored under the shared language.
  HRSRC found = image ? FindResourceExW(image, L"MODULE", L"SETTING.INI", kSharedLanguageId) : nullptr;
  std::string head;
  if (found) head.assign(static_cast<const char*>(LockResource(LoadResource(image, found))), 20);
  if (image) FreeLibrary(image);
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  bool cut = found && update &&
             UpdateResourceW(update, L"MODULE", L"SETTING.INI", kSharedLanguageId, &head[0], 20) &&
             EndUpdateResourceW(update, FALSE);
  Check(cut, "cut the setting.ini container short");
  if (!cut) return;

  const std::set<std::wstring> before = StagingFolders(stem);
  if (!Start(exe)) return;
  Step("start-up box");
  HWND box = WaitForWindow(false, 60000);
  Check(box != nullptr, "the start-up failure box appears");
  if (box) PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  DWORD code = WaitForExit(30000);
  Check(code == 1603, "exit code " + std::to_string(code) + ", want 1603");
  Check(StagingFolders(stem) == before, "no staging folder is left");

  Step("the log of the same failure");
  const std::wstring log = TempFolder() + L"Quillon_Cut.log";
  DeleteFileW(log.c_str());
  bool shown = false;
  code = RunWatched(L"\"" + exe + L"\" /quiet /log \"" + log + L"\"", &shown);
  Check(code == 1603, "quiet exit code " + std::to_string(code) + ", want 1603");
  std::vector<unsigned char> bytes = ReadAll(log);
  const std::string text(bytes.begin(), bytes.end());
  size_t failed = text.find("FAILED ");
  const std::string line = failed == std::string::npos ? "" : text.substr(failed, text.find("\r\n", failed) - failed);
  // A damaged container has no Windows code: the line says so in words, and gives none.
  Check(line.find("FAILED decode: ") == 0 && line.find("\\setting.ini: the container is damaged") != std::string::npos,
        "the failure line names the damaged container: " + line);
  Check(line.find("error ") == std::string::npos, "the failure line gives no error code: " + line);
  DeleteFileW(log.c_str());
  DeleteFileW(exe.c_str());
}

int RunUndoRoad(const Road& road) {
  CleanMachine();
  road.steps();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
