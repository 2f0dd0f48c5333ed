#include "working_copy.h"

#include <shlwapi.h>

#include "folder_after_exit.h"
#include "messages.h"
#include "payload_list.h"
#include "registration.h"
#include "removal.h"
#include "start_with_handles.h"
#include "base/bounded.h"
#include "base/exit_codes.h"
#include "log/install_log.h"
#include "identity/install_mutex.h"
#include "base/module_path.h"
#include "files/held_tree.h"
#include "files/private_folder.h"
#include "files/run_mark.h"
#include "uninst_resource.h"

namespace {

// The working copy's command line: its path, then its arguments (the key name, the title, the
// code and the switches).
constexpr size_t kCommandCapacity = kLongPathCapacity + 1024;
constexpr DWORD kFirstProcessWaitMs = 60000;
// Said on the pipe before the outcome: the copy has seen the mutex held and waits for it. No exit
// code has this value.
constexpr DWORD kWorkingCopyAwaitsMutex = 0xFFFFFFF0;
constexpr DWORD kHandOverWaitMs = 10000;

// Why the working copy could not be prepared: the temporary folder, the step (a text of the
// string table, for the box) and the failure (for the log, and its code for the box).
struct PrepareFailure {
  TempFolderFailure where;
  UINT stepText = 0;
};

bool PrepareFailed(PrepareFailure* failure, UINT stepText, const wchar_t* step) {
  failure->stepText = stepText;
  failure->where.failure.step = step;
  return false;
}

// The working copy, its mark and its folder, as far as they were made.
void DiscardWorkingCopy(const wchar_t* folder, const wchar_t* copy) {
  DeleteFileW(copy);
  wchar_t mark[kLongPathCapacity];
  if (JoinPath(mark, kLongPathCapacity, folder, kRunMarkFileName)) DeleteFileW(mark);
  RemoveDirectoryW(folder);
}

// <protected folder>\Uninst.exe, a copy of the running program. False, with *failure saying why.
bool MakeWorkingCopy(wchar_t* folder, wchar_t* copy, PrepareFailure* failure) {
  wchar_t module[kLongPathCapacity];
  if (!OwnModulePath(module, kLongPathCapacity)) {
    failure->where.tempFolder[0] = L'\0';
    Fail(&failure->where.failure, L"", GetLastError());
    return PrepareFailed(failure, IDS_PREPARE_STEP_COPY, L"read the uninstaller's own path");
  }
  const wchar_t* name = PathFindFileNameW(module);
  const size_t longest = wcslen(name) > wcslen(kRunMarkFileName) ? wcslen(name) : wcslen(kRunMarkFileName);
  if (!CreateOwnStagingFolder(RunProgram::kUninstaller, folder, kLongPathCapacity, 1 + longest, &failure->where)) {
    return PrepareFailed(failure, IDS_PREPARE_STEP_FOLDER, L"create the working folder in the temporary folder");
  }
  if (!JoinPath(copy, kLongPathCapacity, folder, name)) {
    Fail(&failure->where.failure, folder, ERROR_FILENAME_EXCED_RANGE);
  } else if (CopyFileW(module, copy, TRUE)) {
    return true;
  } else {
    Fail(&failure->where.failure, copy, GetLastError());
  }
  DiscardWorkingCopy(folder, copy);
  return PrepareFailed(failure, IDS_PREPARE_STEP_COPY, L"copy the uninstaller into its working folder");
}

// The cause in the log and in the box: where, at which step, and the system's text for it.
DWORD RefuseUnprepared(const UninstallRequest& request, const PrepareFailure& failure) {
  const TempFolderFailure& where = failure.where;
  const wchar_t* temp = where.tempFolder[0] != L'\0' ? where.tempFolder : L"%TEMP%";
  LogLine(L"FAILED the working copy could not be prepared in the temporary folder %s", temp);
  LogFailure(where.failure);
  wchar_t format[512];
  wchar_t step[256];
  wchar_t system[512];
  wchar_t text[2048 + kPathCapacity];
  LoadUiText(IDS_CANNOT_PREPARE_CAUSE, format, 512);
  LoadUiText(failure.stepText, step, 256);
  SystemErrorText(where.failure.error, system, 512);
  const wchar_t* path = where.failure.path[0] != L'\0' ? where.failure.path : temp;
  if (format[0] == L'\0' || !BoundedFormat(text, 2048, format, temp, step, path, system)) {
    ShowUninstallError(IDS_CANNOT_PREPARE, request.title);  // never a cut text
  } else {
    AppendLogLocation(text, 2048 + kPathCapacity);
    ShowUninstallBox(request.title, text, MB_OK | MB_ICONERROR);
  }
  return kExitFailure;
}

DWORD Refuse(const UninstallRequest& request, UINT textId) {
  ShowUninstallError(textId, request.title);
  return kExitFailure;
}

bool ReadReport(HANDLE reading, DWORD* value) {
  DWORD got = 0;
  return ReadFile(reading, value, sizeof *value, &got, nullptr) && got == sizeof *value;
}

// The working copy ended without a report: if it had moved the installed uninstaller aside and
// the entry is still there, the uninstaller goes back, so that the entry's command works again.
void RecoverFromLostCopy(const wchar_t* folder, const wchar_t* installFolder, const UninstallRequest& request) {
  HANDLE mutex = AcquireInstallMutex();  // abandoned by the lost copy, or free
  wchar_t moved[kLongPathCapacity];
  wchar_t installed[kLongPathCapacity];
  Registration registration;
  if (MovedUninstallerPath(folder, moved, kLongPathCapacity) &&
      JoinPath(installed, kLongPathCapacity, installFolder, QUILLON_UNINSTALLER_FILE) &&
      ReadRegistration(request.keyName, &registration) && GetFileAttributesW(installed) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesW(moved) != INVALID_FILE_ATTRIBUTES) {
    HeldTree tree;
    EntryFound found = EntryFound::kAbsent;
    Failure failure;  // held as far as the folders are still there; what is missing is made again
    HoldInstalledTree(installFolder, FILE_SHARE_READ | FILE_SHARE_WRITE, &tree, &found, &failure);
    bool back = RestoreUninstaller(&tree, moved);
    ReleaseInstalledTree(&tree);
    LogLine(back ? L"the installed uninstaller is back in %s" : L"FAILED to put the installed uninstaller back in %s",
            installFolder);
  }
  if (mutex) ReleaseInstallMutex(mutex);
}

}  // namespace

DWORD RunWorkingCopy(const UninstallRequest& request, const wchar_t* installFolder, HANDLE mutex) {
  wchar_t folder[kLongPathCapacity];
  wchar_t copy[kLongPathCapacity];
  PrepareFailure unprepared;
  if (!MakeWorkingCopy(folder, copy, &unprepared)) return RefuseUnprepared(request, unprepared);

  // The folder's remover starts now, beside the copy, rather than as the copy's last act (its
  // start then overlaps the copy's): it waits for both processes. Started before any other handle
  // here is inheritable. Without it, the copy starts one itself at its end.
  HANDLE signal = nullptr;
  StartFolderRemover(folder, &signal);

  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  HANDLE self = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, 0)) {
    Fail(&unprepared.where.failure, copy, GetLastError());
    DiscardWorkingCopy(folder, copy);
    PrepareFailed(&unprepared, IDS_PREPARE_STEP_START, L"make the working copy's report pipe");
    return RefuseUnprepared(request, unprepared);
  }
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  bool started = false;
  PROCESS_INFORMATION process = {};
  wchar_t command[kCommandCapacity];
  // The working copy is told the switches of this run: it too shows nothing, and logs into the
  // same file (a full path by now).
  wchar_t logSwitch[kPathCapacity + 16] = L"";
  wchar_t removerSwitch[32] = L"";
  const bool switchesFit =
      (request.logPath[0] == L'\0' || BoundedFormat(logSwitch, kPathCapacity + 16, L" /log \"%s\"", request.logPath)) &&
      (!signal || BoundedFormat(removerSwitch, 32, L" /remover %lu",
                                static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(signal))));
  if (switchesFit &&
      (!signal || SetHandleInformation(signal, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) &&
      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0) &&
      BoundedFormat(command, kCommandCapacity, L"\"%s\" /continue %lu %lu%s \"%s\" \"%s\" \"%s\"%s%s%s", copy,
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(writing)),
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self)), removerSwitch, request.keyName,
                    request.title, request.code, request.quiet ? L" /quiet" : L"",
                    request.forceClose ? L" /forcecloseapplications" : request.noClose ? L" /nocloseapplications" : L"",
                    logSwitch)) {
    HANDLE handles[] = {writing, self, signal};
    started = StartWithHandles(copy, command, folder, handles, signal ? 3 : 2, nullptr, 0, &process);
  }
  const DWORD startError = started ? ERROR_SUCCESS : GetLastError();
  CloseHandle(writing);  // from here on, a copy that ends without a report breaks the pipe
  if (self) CloseHandle(self);
  // This process keeps its signal until it ends: the folder stays while it may still recover it.
  if (signal) SetHandleInformation(signal, HANDLE_FLAG_INHERIT, 0);
  if (!started) {
    Fail(&unprepared.where.failure, copy, startError);
    CloseHandle(reading);
    DiscardWorkingCopy(folder, copy);
    PrepareFailed(&unprepared, IDS_PREPARE_STEP_START, L"start the working copy");
    return RefuseUnprepared(request, unprepared);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  // The copy waits for the mutex: released to it here, never to anyone else.
  DWORD outcome = 0;
  bool reported = ReadReport(reading, &outcome);
  if (reported && outcome == kWorkingCopyAwaitsMutex) {
    ReleaseMutex(mutex);
    reported = ReadReport(reading, &outcome);
  }
  CloseHandle(reading);
  if (!reported) {
    RecoverFromLostCopy(folder, installFolder, request);
    return Refuse(request, IDS_DID_NOT_FINISH);
  }
  if (outcome == kExitSuccess || outcome == kExitRestartRequired || outcome == kExitAlreadyRunning) return outcome;
  return kExitFailure;
}

HANDLE TakeOverInstallMutex(const UninstallRequest& request, bool* firstProcessEnded) {
  // Held by someone, by the process that started this copy if it follows the protocol: it gives
  // the mutex up only once it has read that this copy waits for it. Waited for only while that
  // process runs: one that ended (killed) hands nothing over.
  HANDLE mutex = nullptr;
  DWORD waiting = kWorkingCopyAwaitsMutex;
  DWORD written = 0;
  if (InstallMutexHeld() && WriteFile(request.reportPipe, &waiting, sizeof waiting, &written, nullptr)) {
    mutex = AwaitInstallMutexFrom(request.firstProcess, kHandOverWaitMs);
  }
  *firstProcessEnded = !mutex && WaitForSingleObject(request.firstProcess, 0) == WAIT_OBJECT_0;
  if (!mutex) {
    LogLine(*firstProcessEnded
                ? L"the process that started this working copy ended before it handed the installation mutex over: "
                  L"nothing is removed"
                : L"the installation mutex was not handed over: another installation or removal is in progress");
    ReportToFirstProcess(request, kExitAlreadyRunning);
  }
  return mutex;
}

void ReportToFirstProcess(const UninstallRequest& request, DWORD outcome) {
  DWORD written = 0;
  WriteFile(request.reportPipe, &outcome, sizeof outcome, &written, nullptr);
  CloseHandle(request.reportPipe);
}

void AwaitFirstProcess(const UninstallRequest& request) {
  WaitForSingleObject(request.firstProcess, kFirstProcessWaitMs);
  CloseHandle(request.firstProcess);
}

bool WorkingCopyFolder(wchar_t* folder, size_t capacity) {
  return OwnModulePath(folder, capacity) && PathRemoveFileSpecW(folder);
}

namespace {

// The folder this copy runs from, when it is one MakeWorkingCopy made: anyone can start the
// program in this role, and only such a folder is this copy's own, never the install folder.
bool OwnWorkingFolder(wchar_t* module, wchar_t* folder) {
  if (!OwnModulePath(module, kLongPathCapacity)) return false;
  wchar_t temp[kLongPathCapacity];
  wchar_t base[kLongPathCapacity];
  DWORD tempLength = GetTempPathW(kLongPathCapacity, temp);
  if (tempLength == 0 || tempLength >= kLongPathCapacity ||
      !ComposeStagingFolderBase(base, kLongPathCapacity, temp, module)) {
    return false;
  }
  if (!BoundedCopy(folder, kLongPathCapacity, module) || !PathRemoveFileSpecW(folder)) return false;
  const size_t baseLength = wcslen(base);
  return _wcsnicmp(folder, base, baseLength) == 0 && (folder[baseLength] == L'\0' || folder[baseLength] == L'.');
}

}  // namespace

void ClaimWorkingFolder() {
  wchar_t module[kLongPathCapacity];
  wchar_t folder[kLongPathCapacity];
  if (!OwnWorkingFolder(module, folder)) return;
  Failure failure;
  failure.step = L"mark the working folder as the working copy's";
  if (!TakeOverRunMark(folder, RunProgram::kUninstaller, &failure)) LogFailure(failure);
}

void RemoveWorkingCopyAfterExit(const UninstallRequest& request) {
  wchar_t module[kLongPathCapacity];
  wchar_t folder[kLongPathCapacity];
  if (!OwnWorkingFolder(module, folder)) return;
  wchar_t mark[kLongPathCapacity];
  const bool hasMark = JoinPath(mark, kLongPathCapacity, folder, kRunMarkFileName);
  // The remover's signal, held until this process ends: the first process's, or one of this
  // copy's own. Nothing is written to the first one: the interpreter may take any data as the end
  // of its wait, and would then find the folder still marked.
  HANDLE signal = request.folderRemover;
  if ((signal || StartFolderRemover(folder, &signal)) && hasMark && DeleteFileW(mark)) return;
  if (hasMark) ScheduleRemovalAtRestart(mark);
  ScheduleRemovalAtRestart(module);
  ScheduleRemovalAtRestart(folder);
}
