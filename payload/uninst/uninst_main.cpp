// The sample product's uninstaller: removes what the setup program installed, when started with
// the command the setup program registered.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include "arguments.h"
#include "messages.h"
#include "registration.h"
#include "removal.h"
#include "shortcuts.h"
#include "base/bounded.h"
#include "journal/dead_run_recovery.h"
#include "journal/moot_operations.h"
#include "base/desktop_visible.h"
#include "base/exit_codes.h"
#include "log/chosen_log.h"
#include "log/default_log.h"
#include "log/install_log.h"
#include "identity/install_mutex.h"
#include "identity/running_programs.h"
#include "log/log_header.h"
#include "log/running_programs_log.h"
#include "base/module_path.h"
#include "identity/product_identity.h"
#include "uninst_resource.h"
#include "working_copy.h"

namespace {

constexpr size_t kBoxCapacity = 8192;

// A relative /log file is the caller's: made full against the folder the caller started this
// process in, before that folder is left and the path handed to the working copy.
bool MakeLogPathFull(UninstallRequest* request) {
  if (request->logPath[0] == L'\0') return true;
  wchar_t full[kPathCapacity];
  DWORD length = GetFullPathNameW(request->logPath, kPathCapacity, full, nullptr);
  return length != 0 && length < kPathCapacity && BoundedCopy(request->logPath, full);
}

// The first process also runs from the install folder: an uninstaller copied elsewhere removes
// nothing.
bool RunsFromInstallFolder(const Registration& registration) {
  wchar_t module[kLongPathCapacity];
  if (!OwnModulePath(module, kLongPathCapacity) || !PathRemoveFileSpecW(module)) return false;
  return SameFolder(module, registration.installFolder);
}

// Out of the folder the caller left this process in (it may be the install folder, which could
// not be removed while any process works in it), before anything is removed.
void LeaveInheritedFolder(const wchar_t* folder) {
  wchar_t system[MAX_PATH];
  if (folder && SetCurrentDirectoryW(folder)) return;
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length != 0 && length < MAX_PATH) SetCurrentDirectoryW(system);
}

// The box for a command line that is not the registered command: what it does not accept, the
// form it is started with, and that /passive is taken as /quiet.
void ShowBadArguments() {
  wchar_t caption[128];
  wchar_t text[2048];
  wchar_t note[512];
  LoadUiText(IDS_UNINSTALLER_CAPTION, caption, 128);
  LoadUiText(IDS_BAD_ARGUMENTS, text, 2048);
  const UINT notes[] = {IDS_PASSIVE_AS_QUIET, IDS_CLOSE_SWITCHES};
  for (UINT id : notes) {
    LoadUiText(id, note, 512);
    if (note[0] == L'\0') continue;
    BoundedAppend(text, 2048, L"\n\n");
    BoundedAppend(text, 2048, note);
  }
  AppendLogLocation(text, 2048);
  ShowUninstallBox(caption, text, MB_OK | MB_ICONERROR);
}

// A refused command line with a /log file: the first lines, the refusal and the exit code, so
// that an older run's log is never read as this one's. Under the mutex, so that a running
// removal's log is never replaced.
void WriteRefusal() {
  LogLine(L"uninstaller; command line: %s", GetCommandLineW());
  LogRunEnvironment();
  LogLine(L"FAILED not started with the registered command: its three names (key name, title and code) "
          L"and only the switches it accepts");
  LogLine(L"exit code %lu", static_cast<unsigned long>(kExitInvalidCommandLine));
  CloseInstallLog();
}

void WriteRefusalLog(UninstallRequest* request) {
  // Without /log, this run's own file in the temporary folder, which is no other run's log.
  if (request->logPath[0] == L'\0') {
    if (OpenDefaultLog(kUninstallerLogProgram, true)) WriteRefusal();
    return;
  }
  if (!MakeLogPathFull(request)) return;
  HANDLE mutex = AcquireInstallMutex();
  if (!mutex) return;
  if (OpenChosenLog(request->logPath, true) == ChosenLog::kOpened) WriteRefusal();
  ReleaseInstallMutex(mutex);
}

DWORD EndUndoneInstallation(const UninstallRequest& request, const wchar_t* module);

DWORD RunFirstProcess(const UninstallRequest& request, HANDLE mutex) {
  // The mutex is held and the log open: no other run is alive, so what killed runs left is
  // undone and removed before anything changes, a setup program's unfinished installation
  // included.
  wchar_t module[kLongPathCapacity];
  bool ownFileAtRestart = false;
  if (OwnModulePath(module, kLongPathCapacity)) {
    ownFileAtRestart = RecoverDeadRuns(PathFindFileNameW(module));
    TakeBackMootRestartOperations(PathFindFileNameW(module));
  }
  Registration registration;
  const RegistrationCheck check = CheckRegistration(request, &registration);
  // Another key name, code or title than the registered ones: not the registered command.
  if (check == RegistrationCheck::kNotTheProductsKey) {
    LogLine(L"FAILED the key name %s and code %s are not the ones the product registers", request.keyName,
            request.code);
    ShowBadArguments();
    return kExitInvalidCommandLine;
  }
  // The installation that made this uninstaller was killed before its entry was written, and is
  // undone now but for this running file: nothing else of the product is there to remove.
  if (ownFileAtRestart && !ReadRegistration(request.keyName, &registration)) {
    return EndUndoneInstallation(request, module);
  }
  if (check == RegistrationCheck::kNotTheRegisteredTitle) {
    LogLine(L"FAILED the title \"%s\" is not the one the entry %s was registered with", request.title,
            request.keyName);
    ShowBadArguments();
    return kExitInvalidCommandLine;
  }
  if (check != RegistrationCheck::kTrusted || !RunsFromInstallFolder(registration)) {
    LogLine(L"FAILED the entry %s does not register this uninstaller's folder", request.keyName);
    ShowUninstallError(IDS_NOT_REGISTERED, request.title);
    return kExitFailure;
  }
  if (!request.quiet) {
    wchar_t text[1024];
    FormatUiText(IDS_CONFIRM, request.title, text, 1024);
    if (ShowUninstallBox(request.title, text, MB_YESNO | MB_ICONQUESTION) != IDYES) return kExitUserCancelled;
  }
  LogLine(L"removing %s from %s", request.title, registration.installFolder);
  return RunWorkingCopy(request, registration.installFolder, mutex);
}

// Each name of a list in the report, one log line each.
void LogItems(const wchar_t* what, const ItemList& items) {
  if (items.count == 0) return;
  const wchar_t* line = items.text;
  while (*line) {
    if (*line == L'\n') ++line;
    const wchar_t* end = wcschr(line, L'\n');
    size_t length = end ? static_cast<size_t>(end - line) : wcslen(line);
    if (length > 0) LogLine(L"%s: %.*s", what, static_cast<int>(length), line);
    line += length;
  }
}

void AppendSection(wchar_t* box, UINT headingId, const wchar_t* title, const ItemList& items) {
  if (items.count == 0) return;
  wchar_t heading[512];
  FormatUiText(headingId, title, heading, 512);
  BoundedAppend(box, kBoxCapacity, L"\n\n");
  BoundedAppend(box, kBoxCapacity, heading);
  BoundedAppend(box, kBoxCapacity, items.text);
}

// The entry goes exactly when nothing of the product is left but what goes at the restart; while
// it stays, the uninstaller it starts must be there: one moved aside already goes back.
void RemoveEntry(const UninstallRequest& request, HeldTree* tree, RemovalReport* report) {
  LONG status = DeleteRegistration(request.keyName);
  if (status == ERROR_SUCCESS) {
    // Where it really was: a 32-bit program's key on 64-bit Windows lies under WOW6432Node.
    LogLine(L"uninstall entry deleted: HKEY_LOCAL_MACHINE\\SOFTWARE\\%s" QUILLON_UNINSTALL_BELOW_SOFTWARE L"\\%s",
            RunsUnderWow64() ? L"WOW6432Node\\" : L"", request.keyName);
    return;
  }
  wchar_t entry[512];
  if (DescribeRegistration(request.keyName, entry, 512)) NoteStillThere(report, entry, static_cast<DWORD>(status));
  if (report->movedTo[0] != L'\0' && RestoreUninstaller(tree, report->movedTo)) report->movedTo[0] = L'\0';
}

void ShowRemovalReport(const wchar_t* title, const RemovalReport& report) {
  wchar_t box[kBoxCapacity];
  if (RemovalOutcome(report) != kExitFailure) {
    FormatUiText(IDS_REMOVED, title, box, kBoxCapacity);
    AppendSection(box, IDS_KEPT_FOLDERS, title, report.kept);
    AppendSection(box, IDS_KEPT_LINKS, title, report.links);
    AppendSection(box, IDS_AT_RESTART, title, report.atRestart);
    // Only a removal that left something says where its log is: "removed" needs no reading.
    if (report.kept.count || report.links.count || report.atRestart.count) AppendLogLocation(box, kBoxCapacity);
    ShowUninstallBox(title, box, MB_OK | MB_ICONINFORMATION);
  } else {
    FormatUiText(IDS_NOT_REMOVED, title, box, kBoxCapacity);
    BoundedAppend(box, kBoxCapacity, report.failed.text);
    AppendSection(box, IDS_KEPT_LINKS, title, report.links);
    AppendLogLocation(box, kBoxCapacity);
    ShowUninstallBox(title, box, MB_OK | MB_ICONWARNING);
  }
}

// As a removal ends that leaves what is in use for the restart: this file and its folder go then
// (the vendor folder too when it is empty, not named: it is the maker's), the entry was never
// written; 3010.
DWORD EndUndoneInstallation(const UninstallRequest& request, const wchar_t* module) {
  RemovalReport report;
  AddItem(&report.atRestart, module);
  wchar_t folder[kLongPathCapacity];
  if (BoundedCopy(folder, module) && PathRemoveFileSpecW(folder)) AddItem(&report.atRestart, folder);
  LogLine(L"the installation that made this uninstaller ended before its entry was written and is undone; "
          L"nothing else of %s is left",
          request.title);
  LogItems(L"removed at the next restart", report.atRestart);
  const DWORD outcome = RemovalOutcome(report);
  LogLine(L"outcome: exit code %lu", static_cast<unsigned long>(outcome));
  ShowRemovalReport(request.title, report);
  return outcome;
}

// Everything, the installed uninstaller included, is removed or scheduled before the first
// process is told the outcome, so that its exit code is the real one; the entry goes last, and
// only when nothing of the product is left but what goes at the restart.
DWORD RunRemoval(const UninstallRequest& request) {
  wchar_t ownFolder[kLongPathCapacity];
  const bool hasOwnFolder = WorkingCopyFolder(ownFolder, kLongPathCapacity);
  LeaveInheritedFolder(hasOwnFolder ? ownFolder : nullptr);
  ClaimWorkingFolder();
  bool firstProcessEnded = false;
  HANDLE mutex = TakeOverInstallMutex(request, &firstProcessEnded);
  if (!mutex) {
    CloseInstallLog();
    // A first process that has ended waits for no box: this copy just ends, removing nothing.
    if (!firstProcessEnded) ShowUninstallError(IDS_ALREADY_RUNNING, request.title);
    CloseHandle(request.firstProcess);
    RemoveWorkingCopyAfterExit(request);
    return firstProcessEnded ? kExitFailure : kExitAlreadyRunning;
  }
  Registration registration;
  if (!VerifyRegistration(request, &registration)) {
    LogLine(L"FAILED the entry %s does not register the product's folder", request.keyName);
    CloseInstallLog();
    ReportToFirstProcess(request, kExitFailure);
    ShowUninstallError(IDS_NOT_REGISTERED, request.title);
    RemoveWorkingCopyAfterExit(request);
    return kExitFailure;
  }

  // Unattended, nobody is asked: the product's programs are asked to close before anything goes.
  // The first process, the installed uninstaller waiting for this copy's report, is not one of them.
  if (request.quiet) {
    RunningPrograms running;
    const ProgramPolicy policy = request.noClose      ? ProgramPolicy::kLeave
                                 : request.forceClose ? ProgramPolicy::kAskThenEnd
                                                      : ProgramPolicy::kAsk;
    CloseRunningPrograms(registration.installFolder, true, kProgramCloseWaitMs, policy, &running);
    LogRunningPrograms(running);
  }
  RemovalReport report;
  report.heldGoAtRestart = request.quiet;
  RemoveShortcuts(registration.installFolder, &report);
  // The tree held once, from Program Files down, for everything that follows.
  HeldTree tree;
  HoldTreeForRemoval(registration.installFolder, &tree, &report);
  RemoveInstalledFiles(&tree, &report);
  if (report.failed.count == 0 && !report.blocked) {
    RemoveInstallFolder(&tree, hasOwnFolder ? ownFolder : nullptr, &report);
  }
  if (RemovalOutcome(report) != kExitFailure) RemoveEntry(request, &tree, &report);
  ReleaseInstalledTree(&tree);
  const DWORD outcome = RemovalOutcome(report);
  LogItems(L"still there (each named above with its error)", report.failed);
  LogItems(L"kept (holds files not installed with the product)", report.kept);
  LogItems(L"kept (a link, not followed)", report.links);
  LogItems(L"removed at the next restart", report.atRestart);
  LogLine(L"outcome: exit code %lu", static_cast<unsigned long>(outcome));
  // The log is complete, and free to be read or deleted, once the registered command has ended.
  CloseInstallLog();
  ReportToFirstProcess(request, outcome);
  ReleaseInstallMutex(mutex);

  AwaitFirstProcess(request);
  DiscardMovedUninstaller(&report);
  ShowRemovalReport(request.title, report);
  RemoveWorkingCopyAfterExit(request);
  return outcome;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  UninstallRequest request;
  UninstallRole role = argv ? ParseUninstallArguments(argc, argv, &request) : UninstallRole::kRefused;
  if (argv) LocalFree(argv);
  if (!argv) request.quiet = false;
  // Nobody can answer a box on a window station no person sees: it runs as with /quiet.
  if (!DesktopVisible()) request.quiet = true;
  if (request.quiet) TurnOffUninstallBoxes();

  if (role == UninstallRole::kFirst && !MakeLogPathFull(&request)) {
    ShowUninstallError(IDS_LOG_FAILED, request.title);
    return static_cast<int>(kExitLogFailure);
  }
  if (role == UninstallRole::kFirst) LeaveInheritedFolder(nullptr);
  // What the working copy inherited stays its own: nothing it starts gets a copy.
  if (role == UninstallRole::kWorkingCopy) {
    const HANDLE inherited[] = {request.reportPipe, request.firstProcess, request.folderRemover};
    for (HANDLE handle : inherited) {
      if (handle) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
  }
  // One installation or removal at a time; held until it is handed over to the working copy,
  // which holds it over the removal. Taken before the log is opened, so that a run refused here
  // never touches the running one's log.
  HANDLE mutex = nullptr;
  if (role == UninstallRole::kFirst && (mutex = AcquireInstallMutex()) == nullptr) {
    // Its own log in the temporary folder, never a /log file: that may be the running removal's.
    if (request.logPath[0] == L'\0' && OpenDefaultLog(kUninstallerLogProgram, true)) {
      LogLine(L"%s uninstaller; command line: %s", request.title, GetCommandLineW());
      LogRunEnvironment();
      LogLine(L"FAILED another installation or removal of the product is in progress");
      LogLine(L"exit code %lu", static_cast<unsigned long>(kExitAlreadyRunning));
      CloseInstallLog();
    }
    ShowUninstallError(IDS_ALREADY_RUNNING, request.title);
    return static_cast<int>(kExitAlreadyRunning);
  }
  if (role == UninstallRole::kWorkingCopy && request.logPath[0] != L'\0') {
    // The first process made the log and judged it; its working copy adds to it.
    if (!OpenInstallLog(request.logPath, true, true)) {
      ShowUninstallError(IDS_LOG_FAILED, request.title);
      return static_cast<int>(kExitLogFailure);
    }
  } else if (role == UninstallRole::kFirst && request.logPath[0] != L'\0') {
    // Judged by the file it opens: one in the install folder would be removed with it, or replace
    // an installed file.
    if (OpenChosenLog(request.logPath, true) != ChosenLog::kOpened) {
      ReleaseInstallMutex(mutex);
      ShowUninstallError(IDS_LOG_FAILED, request.title);
      return static_cast<int>(kExitLogFailure);
    }
  } else if (role == UninstallRole::kFirst) {
    // Without /log, its own log in the temporary folder, outside the working copy's folder; the
    // working copy is told it as its /log. A removal goes on without a log it cannot make.
    if (OpenDefaultLog(kUninstallerLogProgram, true) && !BoundedCopy(request.logPath, InstallLogPath())) {
      request.logPath[0] = L'\0';
    }
  }
  if (role == UninstallRole::kFirst && InstallLogOpen()) {
    LogLine(L"%s uninstaller; command line: %s", request.title, GetCommandLineW());
    LogRunEnvironment();
  }
  switch (role) {
    case UninstallRole::kFirst: {
      DWORD outcome = RunFirstProcess(request, mutex);
      LogLine(L"exit code %lu", static_cast<unsigned long>(outcome));
      CloseInstallLog();
      return static_cast<int>(outcome);
    }
    case UninstallRole::kWorkingCopy: {
      DWORD outcome = RunRemoval(request);
      CloseInstallLog();
      return static_cast<int>(outcome);
    }
    case UninstallRole::kRefused:
      break;
  }
  WriteRefusalLog(&request);
  ShowBadArguments();
  return static_cast<int>(kExitInvalidCommandLine);
}
