#include "install/worker.h"

#include <process.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <sys/stat.h>

#include "base/bounded.h"
#include "identity/install_folder.h"
#include "log/install_log.h"
#include "files/handle_copy.h"
#include "files/held_write.h"
#include "files/restart_operations.h"
#include "log/log_header.h"
#include "install/layout.h"
#include "install/held_replacement.h"
#include "install/link_check.h"
#include "install/shortcut.h"
#include "install/shortcut_folder.h"
#include "install/install_run.h"
#include "install/undo_journal.h"
#include "install/uninstall.h"
#include "payload/payload_table.h"
#include "payload/staging.h"
#include "identity/resource_strings.h"
#include "install/worker_report.h"

namespace {

constexpr DWORD kReportPauseMs = 1000;

// Creates one folder level unless a folder of that name already exists. Anything else of that
// name (a file) is the obstacle: its creation fails on it, and the failure names it.
bool EnsureInstallLevel(InstallRun* run, const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CreateJournaledFolder(run, path);
}

// <Program Files>\VELTO\Quillon_Ver.5.1.0, creating both levels as needed. A failed folder
// query fails here rather than installing under the root of the current drive.
bool PrepareInstallFolder(InstallRun* run, wchar_t* installFolder, size_t capacity) {
  Failure failure;
  if (!ProductInstallFolder(installFolder, capacity, &failure)) return FailStep(run, failure);
  wchar_t vendorFolder[kPathCapacity];
  if (!BoundedCopy(vendorFolder, installFolder) || !PathRemoveFileSpecW(vendorFolder)) {
    return FailStep(run, installFolder, ERROR_FILENAME_EXCED_RANGE);
  }
  if (!EnsureInstallLevel(run, vendorFolder)) return false;
  if (!EnsureInstallLevel(run, installFolder)) return false;
  LogLine(L"install folder: %s", installFolder);
  return true;
}

// The bytes of source written over destination, reached through the folders held from Program
// Files down (a link swapped in on the way refuses the write). What was there was kept first; a
// copy kept in place (it is in use) was given normal attributes then, or it would refuse this.
bool WriteCopyBelow(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                    Failure* failure) {
  HANDLE target = INVALID_HANDLE_VALUE;
  if (!OpenForWriteBelow(run->programFiles, destination, GENERIC_WRITE, &target, failure)) return false;
  const bool copied = CopyIntoHandle(source, sourcePath, target, destination, false, &run->work.blocks, failure);
  CloseHandle(target);
  return copied;
}

// Copies one staged file, opened through the held staging folder, over what was at destination.
bool CopyStagedFile(InstallRun* run, const StagingFolder& staging, const wchar_t* fileName, const wchar_t* destination) {
  wchar_t staged[kPathCapacity];
  if (!JoinPath(staged, staging.path, fileName)) return FailStep(run, fileName, ERROR_FILENAME_EXCED_RANGE);
  HANDLE source = INVALID_HANDLE_VALUE;
  Failure failure;
  if (!OpenInHeldFolder(staging, fileName, EntryKind::kFile, GENERIC_READ, FILE_SHARE_READ, &source, &failure)) {
    return FailStep(run, failure);
  }
  const bool copied = WriteOrReplaceAtRestart(run, source, staged, destination, WriteCopyBelow);
  CloseHandle(source);
  return copied;
}

// folder\name that did not fit its buffer, named as it would have been.
bool FailTooLong(InstallRun* run, const wchar_t* folder, const wchar_t* name) {
  wchar_t wanted[2 * kPathCapacity];
  JoinPath(wanted, folder, name);  // a cut name still names it
  return FailStep(run, wanted, ERROR_FILENAME_EXCED_RANGE);
}

// Copies every payload row into the install folder's root in table order.
bool CopyPayload(InstallRun* run, const StagingFolder& staging, const wchar_t* installFolder, DWORD* totalSize) {
  for (const PayloadEntry* row = g_PayloadTable; row->fileName; ++row) {
    wchar_t destination[kPathCapacity];
    if (!JoinPath(destination, installFolder, row->fileName)) return FailTooLong(run, installFolder, row->fileName);
    const int atRestart = run->outcome->atRestart;
    if (!CopyStagedFile(run, staging, row->fileName, destination)) return false;
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    LogLine(L"copied %s", destination);

    // A file replaced at the restart counts as what it will be then.
    wchar_t counted[kPathCapacity];
    if (run->outcome->atRestart == atRestart || !ReplacementPathFor(destination, counted, kPathCapacity)) {
      BoundedCopy(counted, destination);
    }
    struct _stat status;
    if (_wstat(counted, &status) == 0) *totalSize += static_cast<DWORD>(status.st_size);
  }
  return true;
}

// <install folder>\<the file of the row with that role>.
bool ComposeInstalledPath(InstallRun* run, wchar_t* path, const wchar_t* installFolder, PayloadRole role) {
  const wchar_t* fileName = PayloadFileOf(role);
  if (!fileName) return FailStep(run, L"the payload table", ERROR_SUCCESS, L"no row has the role of this file");
  return JoinPath(path, kPathCapacity, installFolder, fileName) || FailTooLong(run, installFolder, fileName);
}

bool MakeShortcut(InstallRun* run, int csidl, const wchar_t* applicationPath) {
  wchar_t shortcutPath[kPathCapacity];
  Failure failure;
  if (!ComposeShortcutPath(csidl, shortcutPath, kPathCapacity, &failure)) return FailStep(run, failure);
  if (!MakeShortcutFolder(run, shortcutPath)) return false;
  if (!KeepFileBeforeChange(run, shortcutPath)) return false;
  if (CreateShortcut(shortcutPath, applicationPath, &failure) != 1) return FailStep(run, failure);
  LogLine(L"shortcut: %s", shortcutPath);
  return true;
}

// Nothing is written until the whole way down to each installed file is known to hold no link.
bool CheckNoLinkInTheWay(InstallRun* run) {
  wchar_t installFolder[kPathCapacity];
  Failure failure;
  if (!ProductInstallFolder(installFolder, kPathCapacity, &failure)) return FailStep(run, failure);
  wchar_t link[kPathCapacity];
  if (!FindLinkInInstallPath(installFolder, link, kPathCapacity)) return true;
  LogLine(L"a link or junction stands where the product installs, so nothing was changed: %s", link);
  return FailStep(run, link, kErrorLinkInTheWay);
}

// Every step in order; the first failure ends the installation.
int RunSteps(InstallRun* run, const StagingFolder& staging) {
  BeginStep(run, L"look for links in the way");
  if (!CheckNoLinkInTheWay(run)) return 0;

  BeginStep(run, L"prepare the install folder");
  wchar_t installFolder[kPathCapacity];
  if (!PrepareInstallFolder(run, installFolder, kPathCapacity)) return 0;

  BeginStep(run, L"copy the payload");
  DWORD totalSize = 0;
  if (!CopyPayload(run, staging, installFolder, &totalSize)) return 0;

  BeginStep(run, L"arrange the components");
  if (!ArrangeInstalledLayout(run, installFolder)) return 0;

  // The two files the shortcuts and the entry name, found by their roles in the list.
  wchar_t applicationPath[kPathCapacity];
  wchar_t uninstallerPath[kPathCapacity];
  if (!ComposeInstalledPath(run, applicationPath, installFolder, kRoleApplication)) return 0;
  if (!ComposeInstalledPath(run, uninstallerPath, installFolder, kRoleUninstaller)) return 0;

  BeginStep(run, L"create the shortcuts");
  const int startMenu = StartMenuShortcutFolder();
  const int desktop = DesktopShortcutFolder();
  if (!MakeShortcut(run, startMenu, applicationPath)) return 0;
  if (!MakeShortcut(run, desktop, applicationPath)) return 0;

  BeginStep(run, L"write the uninstall entry");
  // Each failure is named there, with the key or value and its code.
  if (!WriteUninstallEntry(run, installFolder, uninstallerPath, applicationPath, totalSize)) return 0;
  // Where it really is: a 32-bit program's key on 64-bit Windows lies under WOW6432Node.
  LogLine(L"uninstall entry: HKEY_LOCAL_MACHINE\\SOFTWARE\\%s%s", RunsUnderWow64() ? L"WOW6432Node\\" : L"",
          kUninstallKeyBelowSoftware);
  return 1;
}

}  // namespace

// All or nothing: on a failure everything the steps did is undone before the report.
int RunInstallation(const StagingFolder& staging, InstallOutcome* outcome, const RestartChoices& restart) {
  *outcome = InstallOutcome();
  InstallRun run;  // the worker thread's alone, from its first step to its report
  run.outcome = outcome;
  Failure unknown;  // without it the first step fails on the same query, and names it
  if (!ProgramFilesFolder(run.programFiles, kLongPathCapacity, &unknown)) run.programFiles[0] = L'\0';
  run.restart = restart;
  if (!BeginUndoJournal(&run, staging)) return 0;
  // The run's last act: the journal committed once everything installed is on the disk.
  if (RunSteps(&run, staging) && FlushJournaledChanges(&run)) {
    DiscardUndoJournal(&run);
    // A removal before this run left held files of the product to be deleted at the restart: the
    // tree installed now must stand after it.
    const int deletions = ForgetProductDeletionsAtRestart();
    if (deletions != 0) LogLine(L"took back %d deletions at the next restart in the product's folders", deletions);
    return 1;
  }
  BeginStep(&run, L"undo the installation");
  UndoJournal(&run);
  LogLine(outcome->undoFailures ? L"undone, except %d steps" : L"undone: the computer is as it was",
          outcome->undoFailures);
  return 0;
}

int StartInstallWorker(InstallJob* job) {
  job->outcome = InstallOutcome();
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
  auto* run = static_cast<InstallJob*>(job);
  int success = RunInstallation(*run->staging, &run->outcome, run->restart);
  Sleep(kReportPauseMs);
  // The outcome is complete before the report: the window reads it when the report arrives.
  SendMessageW(run->reportTo, success ? WM_INSTALL_SUCCEEDED : WM_INSTALL_FAILED, 0, 0);
  return static_cast<unsigned>(success);
}
