// The sample product's uninstaller: removes what the setup program installed, when started with
// the command the setup program registered.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "arguments.h"
#include "messages.h"
#include "registration.h"
#include "removal.h"
#include "common/bounded.h"
#include "common/module_path.h"
#include "uninst_exit_codes.h"
#include "uninst_resource.h"
#include "working_copy.h"

namespace {

constexpr size_t kBoxCapacity = 8192;

// The registration must name this title and, for the first process, the folder it runs from:
// an uninstaller copied elsewhere, or started for another product, removes nothing.
bool CheckRegistration(const UninstallRequest& request, Registration* registration, bool fromInstallFolder) {
  if (!ReadRegistration(request.keyName, registration)) return false;
  if (wcscmp(registration->displayName, request.title) != 0) return false;
  if (PathIsRelativeW(registration->installFolder)) return false;
  if (!fromInstallFolder) return true;
  wchar_t module[kFolderCapacity];
  if (!OwnModulePath(module, kFolderCapacity) || !PathRemoveFileSpecW(module)) return false;
  return SameFolder(module, registration->installFolder);
}

DWORD RunFirstProcess(const UninstallRequest& request) {
  Registration registration;
  if (!CheckRegistration(request, &registration, true)) {
    ShowUninstallError(IDS_NOT_REGISTERED, request.title);
    return kUninstallFailed;
  }
  wchar_t text[1024];
  FormatUiText(IDS_CONFIRM, request.title, text, 1024);
  if (ShowUninstallBox(request.title, text, MB_YESNO | MB_ICONQUESTION) != IDYES) return kUninstallCancelled;
  return RunWorkingCopy(request);
}

void AppendSection(wchar_t* box, UINT headingId, const wchar_t* title, const ItemList& items) {
  if (items.count == 0) return;
  wchar_t heading[512];
  FormatUiText(headingId, title, heading, 512);
  BoundedAppend(box, kBoxCapacity, L"\n\n");
  BoundedAppend(box, kBoxCapacity, heading);
  BoundedAppend(box, kBoxCapacity, items.text);
}

// The entry stays while anything is left, so that the removal can be run again.
void RemoveEntry(const UninstallRequest& request, RemovalReport* report) {
  if (DeleteRegistration(request.keyName) == ERROR_SUCCESS) return;
  wchar_t entry[512];
  if (DescribeRegistration(request.keyName, entry, 512)) AddItem(&report->failed, entry);
}

void ShowRemovalReport(const wchar_t* title, const RemovalReport& report) {
  wchar_t box[kBoxCapacity];
  if (report.failed.count == 0) {
    FormatUiText(IDS_REMOVED, title, box, kBoxCapacity);
    AppendSection(box, IDS_KEPT_FOLDERS, title, report.kept);
    AppendSection(box, IDS_AT_RESTART, title, report.atRestart);
    ShowUninstallBox(title, box, MB_OK | MB_ICONINFORMATION);
  } else {
    FormatUiText(IDS_NOT_REMOVED, title, box, kBoxCapacity);
    BoundedAppend(box, kBoxCapacity, report.failed.text);
    ShowUninstallBox(title, box, MB_OK | MB_ICONWARNING);
  }
}

// Everything is removed here; the installed uninstaller, the install folder and the vendor
// folder only after the first process, which runs from there, has reported and ended.
DWORD RunRemoval(const UninstallRequest& request) {
  Registration registration;
  if (!CheckRegistration(request, &registration, false)) {
    ReportToFirstProcess(request, kUninstallFailed);
    ShowUninstallError(IDS_NOT_REGISTERED, request.title);
    ScheduleWorkingCopyRemoval();
    return kUninstallFailed;
  }

  RemovalReport report;
  RemoveInstalledFiles(registration.installFolder, &report);
  RemoveShortcuts(request.title, &report);
  if (report.failed.count == 0) RemoveEntry(request, &report);
  const bool removed = report.failed.count == 0;
  ReportToFirstProcess(request, removed ? kUninstallRemoved : kUninstallFailed);

  AwaitFirstProcess(request);
  if (removed) RemoveInstallFolder(registration.installFolder, &report);
  ShowRemovalReport(request.title, report);
  ScheduleWorkingCopyRemoval();
  return report.failed.count == 0 ? kUninstallRemoved : kUninstallFailed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  UninstallRequest request;
  UninstallRole role = argv ? ParseUninstallArguments(argc, argv, &request) : UninstallRole::kRefused;
  if (argv) LocalFree(argv);

  switch (role) {
    case UninstallRole::kFirst:
      return static_cast<int>(RunFirstProcess(request));
    case UninstallRole::kWorkingCopy:
      return static_cast<int>(RunRemoval(request));
    case UninstallRole::kRefused:
      break;
  }
  wchar_t caption[128];
  wchar_t text[1024];
  LoadUiText(IDS_UNINSTALLER_CAPTION, caption, 128);
  LoadUiText(IDS_BAD_ARGUMENTS, text, 1024);
  ShowUninstallBox(caption, text, MB_OK | MB_ICONERROR);
  return static_cast<int>(kUninstallBadArguments);
}
