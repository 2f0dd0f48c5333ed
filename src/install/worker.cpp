#include "install/worker.h"

#include <io.h>
#include <process.h>
#include <shlobj.h>
#include <sys/stat.h>

#include "common/bounded.h"
#include "common/install_log.h"
#include "install/layout.h"
#include "install/shortcut.h"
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
  if (CreateDirectoryW(path, nullptr)) return true;
  LogFailure(L"create the install folder", path, GetLastError());
  return false;
}

// <Program Files>\VELTO\Quillon_Ver.5.1.0, creating both levels as needed. A failed folder
// query fails here rather than installing under the root of the current drive.
bool PrepareInstallFolder(wchar_t* installFolder, size_t capacity) {
  installFolder[0] = L'\0';
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, installFolder);
  if (FAILED(hr) || installFolder[0] == L'\0') {
    LogFailure(L"find the Program Files folder", L"CSIDL_PROGRAM_FILES", static_cast<DWORD>(hr));
    return false;
  }

  if (!BoundedAppend(installFolder, capacity, L"\\")) return false;
  if (!BoundedAppend(installFolder, capacity, kVendorWord)) return false;
  if (!EnsureInstallLevel(installFolder)) return false;

  if (!BoundedAppend(installFolder, capacity, L"\\")) return false;
  if (!BoundedAppend(installFolder, capacity, kInstallFolderName)) return false;
  if (!EnsureInstallLevel(installFolder)) return false;
  LogLine(L"install folder: %s", installFolder);
  return true;
}

// Copies every payload row into the install folder's root in table order. destination is left
// holding the last row's copy, the installed uninstaller.
bool CopyPayload(const wchar_t* installFolder, wchar_t* destination, size_t capacity, DWORD* totalSize) {
  for (const PayloadEntry* row = g_PayloadTable; row->fileName; ++row) {
    wchar_t source[kPathCapacity];
    if (!JoinPath(source, g_StagingFolder, row->fileName) ||
        !JoinPath(destination, capacity, installFolder, row->fileName)) {
      LogFailure(L"compose the path of", row->fileName, ERROR_FILENAME_EXCED_RANGE);
      return false;
    }

    // A read-only copy of an earlier installation would refuse to be replaced.
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileW(source, destination, FALSE)) {
      LogFailure(L"copy", destination, GetLastError());
      return false;
    }
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    LogLine(L"copied %s", destination);

    struct _stat status;
    if (_wstat(destination, &status) == 0) *totalSize += static_cast<DWORD>(status.st_size);
  }
  return true;
}

bool MakeShortcut(int csidl, const wchar_t* applicationPath) {
  wchar_t shortcutPath[kPathCapacity];
  if (!ComposeShortcutPath(csidl, shortcutPath, kPathCapacity)) {
    LogFailure(L"find the shortcut's folder", csidl == CSIDL_PROGRAMS ? L"CSIDL_PROGRAMS" : L"CSIDL_DESKTOP",
               ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (CreateShortcut(shortcutPath, applicationPath) != 1) {
    LogFailure(L"create the shortcut", shortcutPath, GetLastError());
    return false;
  }
  LogLine(L"shortcut: %s", shortcutPath);
  return true;
}

}  // namespace

int RunInstallation() {
  wchar_t installFolder[kPathCapacity];
  if (!PrepareInstallFolder(installFolder, kPathCapacity)) return 0;

  wchar_t uninstallerPath[kPathCapacity];
  DWORD totalSize = 0;
  if (!CopyPayload(installFolder, uninstallerPath, kPathCapacity, &totalSize)) return 0;

  if (!ArrangeInstalledLayout(installFolder)) return 0;

  wchar_t applicationPath[kPathCapacity];
  if (!JoinPath(applicationPath, installFolder, g_PayloadTable[0].fileName)) return 0;

  if (!MakeShortcut(CSIDL_PROGRAMS, applicationPath)) return 0;
  if (!MakeShortcut(CSIDL_DESKTOP, applicationPath)) return 0;

  if (!WriteUninstallEntry(installFolder, uninstallerPath, applicationPath, totalSize)) {
    LogFailure(L"write the uninstall entry", kUninstallKeyPath, GetLastError());
    return 0;
  }
  LogLine(L"uninstall entry: HKEY_LOCAL_MACHINE\\%s", kUninstallKeyPath);
  return 1;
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
