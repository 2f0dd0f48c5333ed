#include "install/worker.h"

#include <io.h>
#include <process.h>
#include <shlobj.h>
#include <sys/stat.h>

#include "common/bounded.h"
#include "common/install_log.h"
#include "common/handle_copy.h"
#include "install/layout.h"
#include "install/shortcut.h"
#include "install/step_failure.h"
#include "install/undo_journal.h"
#include "install/uninstall.h"
#include "payload/payload_table.h"
#include "payload/staging.h"
#include "setup/identity.h"
#include "wizard/wizard.h"
#include "wizard/wizard_messages.h"

namespace {

constexpr DWORD kReportPauseMs = 1000;

// Creates one folder level unless something of that name already exists. A file of that name
// passes the test too; the next step below it then fails.
bool EnsureInstallLevel(const wchar_t* path) {
  if (_waccess(path, 0) == 0) return true;
  return CreateJournaledFolder(path);
}

// <Program Files>\VELTO\Quillon_Ver.5.1.0, creating both levels as needed. A failed folder
// query fails here rather than installing under the root of the current drive.
bool PrepareInstallFolder(wchar_t* installFolder, size_t capacity) {
  installFolder[0] = L'\0';
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, installFolder);
  if (FAILED(hr) || installFolder[0] == L'\0') return FailStep(L"", static_cast<DWORD>(hr));

  if (!BoundedAppend(installFolder, capacity, L"\\")) return false;
  if (!BoundedAppend(installFolder, capacity, kVendorWord)) return false;
  if (!EnsureInstallLevel(installFolder)) return false;

  if (!BoundedAppend(installFolder, capacity, L"\\")) return false;
  if (!BoundedAppend(installFolder, capacity, kInstallFolderName)) return false;
  if (!EnsureInstallLevel(installFolder)) return false;
  LogLine(L"install folder: %s", installFolder);
  return true;
}

// Copies one staged file, opened through the held staging folder, over what was at destination.
bool CopyStagedFile(const wchar_t* fileName, const wchar_t* destination) {
  HANDLE source = OpenInHeldFolder(g_StagingHold, fileName, GENERIC_READ, FILE_SHARE_READ, false);
  if (source == INVALID_HANDLE_VALUE) return FailStep(fileName, GetLastError());
  bool copied = KeepFileBeforeChange(destination);
  if (copied) {
    // A read-only or hidden file kept in place (it is in use) would refuse to be replaced.
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    copied = CopyFromHandle(source, destination) || FailStep(destination, GetLastError());
  }
  CloseHandle(source);
  return copied;
}

// Copies every payload row into the install folder's root in table order. destination is left
// holding the last row's copy, the installed uninstaller.
bool CopyPayload(const wchar_t* installFolder, wchar_t* destination, size_t capacity, DWORD* totalSize) {
  for (const PayloadEntry* row = g_PayloadTable; row->fileName; ++row) {
    if (!JoinPath(destination, capacity, installFolder, row->fileName)) {
      return FailStep(row->fileName, ERROR_FILENAME_EXCED_RANGE);
    }
    if (!CopyStagedFile(row->fileName, destination)) return false;
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    LogLine(L"copied %s", destination);

    struct _stat status;
    if (_wstat(destination, &status) == 0) *totalSize += static_cast<DWORD>(status.st_size);
  }
  return true;
}

bool MakeShortcut(int csidl, const wchar_t* applicationPath) {
  wchar_t shortcutPath[kPathCapacity];
  if (!ComposeShortcutPath(csidl, shortcutPath, kPathCapacity)) return FailStep(L"", ERROR_PATH_NOT_FOUND);
  if (!KeepFileBeforeChange(shortcutPath)) return false;
  if (CreateShortcut(shortcutPath, applicationPath) != 1) return FailStep(shortcutPath, ERROR_CANNOT_MAKE);
  LogLine(L"shortcut: %s", shortcutPath);
  return true;
}

// Every step in order; the first failure ends the installation.
int RunSteps() {
  BeginStep(L"prepare the install folder");
  wchar_t installFolder[kPathCapacity];
  if (!PrepareInstallFolder(installFolder, kPathCapacity)) return 0;

  BeginStep(L"copy the payload");
  wchar_t uninstallerPath[kPathCapacity];
  DWORD totalSize = 0;
  if (!CopyPayload(installFolder, uninstallerPath, kPathCapacity, &totalSize)) return 0;

  BeginStep(L"arrange the components");
  if (!ArrangeInstalledLayout(installFolder)) return 0;

  wchar_t applicationPath[kPathCapacity];
  if (!JoinPath(applicationPath, installFolder, g_PayloadTable[0].fileName)) {
    return FailStep(g_PayloadTable[0].fileName, ERROR_FILENAME_EXCED_RANGE);
  }

  BeginStep(L"create the shortcuts");
  if (!MakeShortcut(CSIDL_PROGRAMS, applicationPath)) return 0;
  if (!MakeShortcut(CSIDL_DESKTOP, applicationPath)) return 0;

  BeginStep(L"write the uninstall entry");
  if (!WriteUninstallEntry(installFolder, uninstallerPath, applicationPath, totalSize)) {
    return FailStep(kUninstallKeyPath, ERROR_ACCESS_DENIED);
  }
  LogLine(L"uninstall entry: HKEY_LOCAL_MACHINE\\%s", kUninstallKeyPath);
  return 1;
}

}  // namespace

// All or nothing: on a failure everything the steps did is undone before the report.
int RunInstallation() {
  ResetStepFailures();
  if (!BeginUndoJournal()) return 0;
  // The run's last act: the journal committed once everything installed is on the disk.
  if (RunSteps() && FlushJournaledChanges()) {
    DiscardUndoJournal();
    return 1;
  }
  BeginStep(L"undo the installation");
  UndoJournal();
  LogLine(g_UndoFailures ? L"undone, except %d steps" : L"undone: the computer is as it was", g_UndoFailures);
  return 0;
}

int StartInstallWorker() {
  uintptr_t thread = _beginthreadex(nullptr, 0, InstallWorker, nullptr, 0, nullptr);
  if (thread == 0) {
    // Posted, not sent: the wizard calls this from its own dialog procedure.
    PostMessageW(g_WizardWindow, WM_INSTALL_FAILED, 0, 0);
    return 1;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return 1;
}

unsigned __stdcall InstallWorker(void*) {
  int success = RunInstallation();
  Sleep(kReportPauseMs);
  SendMessageW(g_WizardWindow, success ? WM_INSTALL_SUCCEEDED : WM_INSTALL_FAILED, 0, 0);
  return static_cast<unsigned>(success);
}
