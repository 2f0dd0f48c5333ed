#include "install/worker.h"

#include <process.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>

#include "base/bounded.h"
#include "identity/install_folder.h"
#include "log/install_log.h"
#include "files/handle_copy.h"
#include "log/log_header.h"
#include "install/layout.h"
#include "install/link_check.h"
#include "install/shortcut.h"
#include "install/step_failure.h"
#include "install/undo_journal.h"
#include "install/uninstall.h"
#include "payload/payload_table.h"
#include "payload/staging.h"
#include "identity/resource_strings.h"
#include "install/worker_report.h"

namespace {

constexpr DWORD kReportPauseMs = 1000;

// A shell call's HRESULT as the Windows error it carries, or as itself.
DWORD ErrorOfResult(HRESULT hr) {
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
}

// Creates one folder level unless a folder of that name already exists. Anything else of that
// name (a file) is the obstacle: its creation fails on it, and the failure names it.
bool EnsureInstallLevel(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CreateJournaledFolder(path);
}

// <Program Files>\VELTO\Quillon_Ver.5.1.0, creating both levels as needed. A failed folder
// query fails here rather than installing under the root of the current drive.
bool PrepareInstallFolder(wchar_t* installFolder, size_t capacity) {
  HRESULT hr = ProductInstallFolder(installFolder, capacity);
  if (FAILED(hr)) return FailStep(L"the Program Files folder (CSIDL_PROGRAM_FILES)", ErrorOfResult(hr));
  wchar_t vendorFolder[kPathCapacity];
  if (!BoundedCopy(vendorFolder, installFolder) || !PathRemoveFileSpecW(vendorFolder)) {
    return FailStep(installFolder, ERROR_FILENAME_EXCED_RANGE);
  }
  if (!EnsureInstallLevel(vendorFolder)) return false;
  if (!EnsureInstallLevel(installFolder)) return false;
  LogLine(L"install folder: %s", installFolder);
  return true;
}

// Copies one staged file, opened through the held staging folder, over what was at destination.
bool CopyStagedFile(const StagingFolder& staging, const wchar_t* fileName, const wchar_t* destination) {
  wchar_t staged[kPathCapacity];
  if (!JoinPath(staged, staging.path, fileName)) return FailStep(fileName, ERROR_FILENAME_EXCED_RANGE);
  HANDLE source = OpenInHeldFolder(staging.hold, fileName, GENERIC_READ, FILE_SHARE_READ, false);
  if (source == INVALID_HANDLE_VALUE) return FailStep(staged, GetLastError());
  bool copied = KeepFileBeforeChange(destination);
  if (copied) {
    // A read-only or hidden file kept in place (it is in use) would refuse to be replaced.
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    bool sourceFailed = false;
    if (!CopyFromHandle(source, destination, &sourceFailed)) {
      copied = FailStep(sourceFailed ? staged : destination, GetLastError());
    }
  }
  CloseHandle(source);
  return copied;
}

// folder\name that did not fit its buffer, named as it would have been.
bool FailTooLong(const wchar_t* folder, const wchar_t* name) {
  wchar_t wanted[2 * kPathCapacity];
  JoinPath(wanted, folder, name);  // a cut name still names it
  return FailStep(wanted, ERROR_FILENAME_EXCED_RANGE);
}

// Copies every payload row into the install folder's root in table order.
bool CopyPayload(const StagingFolder& staging, const wchar_t* installFolder, DWORD* totalSize) {
  for (const PayloadEntry* row = g_PayloadTable; row->fileName; ++row) {
    wchar_t destination[kPathCapacity];
    if (!JoinPath(destination, installFolder, row->fileName)) return FailTooLong(installFolder, row->fileName);
    if (!CopyStagedFile(staging, row->fileName, destination)) return false;
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    LogLine(L"copied %s", destination);

    struct _stat status;
    if (_wstat(destination, &status) == 0) *totalSize += static_cast<DWORD>(status.st_size);
  }
  return true;
}

// <install folder>\<the file of the row with that role>.
bool ComposeInstalledPath(wchar_t* path, const wchar_t* installFolder, PayloadRole role) {
  const wchar_t* fileName = PayloadFileOf(role);
  if (!fileName) return FailStepReason(L"the payload table", L"no row has the role of this file");
  return JoinPath(path, kPathCapacity, installFolder, fileName) || FailTooLong(installFolder, fileName);
}

bool MakeShortcut(int csidl, const wchar_t* folderName, const wchar_t* applicationPath) {
  wchar_t shortcutPath[kPathCapacity];
  HRESULT composed = S_OK;
  if (!ComposeShortcutPath(csidl, shortcutPath, kPathCapacity, &composed)) {
    if (FAILED(composed)) return FailStep(folderName, ErrorOfResult(composed));
    return FailStep(shortcutPath, ERROR_FILENAME_EXCED_RANGE);  // cut where it stopped fitting
  }
  if (!KeepFileBeforeChange(shortcutPath)) return false;
  if (CreateShortcut(shortcutPath, applicationPath) != 1) {
    HRESULT saved = LastShortcutResult();
    if (SUCCEEDED(saved)) return FailStepReason(shortcutPath, L"the shell's link object did not save the shortcut");
    return FailStep(shortcutPath, ErrorOfResult(saved));
  }
  LogLine(L"shortcut: %s", shortcutPath);
  return true;
}

// Nothing is written until the whole way down to each installed file is known to hold no link.
bool CheckNoLinkInTheWay() {
  wchar_t installFolder[kPathCapacity];
  HRESULT hr = ProductInstallFolder(installFolder, kPathCapacity);
  if (FAILED(hr)) return FailStep(L"the Program Files folder (CSIDL_PROGRAM_FILES)", ErrorOfResult(hr));
  wchar_t link[kPathCapacity];
  if (!FindLinkInInstallPath(installFolder, link, kPathCapacity)) return true;
  LogLine(L"a link or junction stands where the product installs, so nothing was changed: %s", link);
  return FailStep(link, kErrorLinkInTheWay);
}

// Every step in order; the first failure ends the installation.
int RunSteps(const StagingFolder& staging) {
  BeginStep(L"look for links in the way");
  if (!CheckNoLinkInTheWay()) return 0;

  BeginStep(L"prepare the install folder");
  wchar_t installFolder[kPathCapacity];
  if (!PrepareInstallFolder(installFolder, kPathCapacity)) return 0;

  BeginStep(L"copy the payload");
  DWORD totalSize = 0;
  if (!CopyPayload(staging, installFolder, &totalSize)) return 0;

  BeginStep(L"arrange the components");
  if (!ArrangeInstalledLayout(installFolder)) return 0;

  // The two files the shortcuts and the entry name, found by their roles in the list.
  wchar_t applicationPath[kPathCapacity];
  wchar_t uninstallerPath[kPathCapacity];
  if (!ComposeInstalledPath(applicationPath, installFolder, kRoleApplication)) return 0;
  if (!ComposeInstalledPath(uninstallerPath, installFolder, kRoleUninstaller)) return 0;

  BeginStep(L"create the shortcuts");
  const int startMenu = StartMenuShortcutFolder();
  const int desktop = DesktopShortcutFolder();
  if (!MakeShortcut(startMenu, ShortcutFolderDescription(startMenu), applicationPath)) return 0;
  if (!MakeShortcut(desktop, ShortcutFolderDescription(desktop), applicationPath)) return 0;

  BeginStep(L"write the uninstall entry");
  // Each failure is named there, with the key or value and its code.
  if (!WriteUninstallEntry(installFolder, uninstallerPath, applicationPath, totalSize)) return 0;
  // Where it really is: a 32-bit program's key on 64-bit Windows lies under WOW6432Node.
  LogLine(L"uninstall entry: HKEY_LOCAL_MACHINE\\SOFTWARE\\%s%s", RunsUnderWow64() ? L"WOW6432Node\\" : L"",
          kUninstallKeyBelowSoftware);
  return 1;
}

}  // namespace

// All or nothing: on a failure everything the steps did is undone before the report.
int RunInstallation(const StagingFolder& staging) {
  ResetStepFailures();
  if (!BeginUndoJournal(staging)) return 0;
  // The run's last act: the journal committed once everything installed is on the disk.
  if (RunSteps(staging) && FlushJournaledChanges()) {
    DiscardUndoJournal();
    return 1;
  }
  BeginStep(L"undo the installation");
  UndoJournal();
  LogLine(g_UndoFailures ? L"undone, except %d steps" : L"undone: the computer is as it was", g_UndoFailures);
  return 0;
}

int StartInstallWorker(InstallJob* job) {
  uintptr_t thread = _beginthreadex(nullptr, 0, InstallWorker, job, 0, nullptr);
  if (thread == 0) {
    // Posted, not sent: the wizard calls this from its own dialog procedure.
    PostMessageW(job->reportTo, WM_INSTALL_FAILED, 0, 0);
    return 1;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return 1;
}

unsigned __stdcall InstallWorker(void* job) {
  const InstallJob* run = static_cast<const InstallJob*>(job);
  int success = RunInstallation(*run->staging);
  Sleep(kReportPauseMs);
  // The job is not touched after the report: the wizard may end as soon as it has it.
  SendMessageW(run->reportTo, success ? WM_INSTALL_SUCCEEDED : WM_INSTALL_FAILED, 0, 0);
  return static_cast<unsigned>(success);
}
