#include "working_copy.h"

#include <shlwapi.h>

#include "messages.h"
#include "common/staging_folder.h"
#include "removal.h"
#include "common/bounded.h"
#include "common/exit_codes.h"
#include "common/module_path.h"
#include "uninst_resource.h"

namespace {

constexpr size_t kLongPathCapacity = 1024;
constexpr DWORD kFirstProcessWaitMs = 60000;

// <protected folder>\Uninst.exe, a copy of the running program.
bool MakeWorkingCopy(wchar_t* folder, wchar_t* copy) {
  wchar_t module[kLongPathCapacity];
  if (!OwnModulePath(module, kLongPathCapacity) || !CreateOwnStagingFolder(folder, kLongPathCapacity)) return false;
  if (JoinPath(copy, kLongPathCapacity, folder, PathFindFileNameW(module)) && CopyFileW(module, copy, TRUE)) return true;
  RemoveDirectoryW(folder);
  return false;
}

void DiscardWorkingCopy(const wchar_t* folder, const wchar_t* copy) {
  DeleteFileW(copy);
  RemoveDirectoryW(folder);
}

DWORD Refuse(const UninstallRequest& request, UINT textId) {
  ShowUninstallError(textId, request.title);
  return kExitFailure;
}

}  // namespace

DWORD RunWorkingCopy(const UninstallRequest& request) {
  wchar_t folder[kLongPathCapacity];
  wchar_t copy[kLongPathCapacity];
  if (!MakeWorkingCopy(folder, copy)) return Refuse(request, IDS_CANNOT_PREPARE);

  // Only the pipe's writing end and this process's handle are inheritable.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  HANDLE self = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, 0)) {
    DiscardWorkingCopy(folder, copy);
    return Refuse(request, IDS_CANNOT_PREPARE);
  }
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
  bool started = false;
  PROCESS_INFORMATION process = {};
  wchar_t command[kLongPathCapacity + 1024];
  // The working copy is told the switches of this run: it too shows nothing, and logs into the
  // same file.
  wchar_t logSwitch[kPathCapacity + 16] = L"";
  const bool switchesFit =
      request.logPath[0] == L'\0' || BoundedFormat(logSwitch, kPathCapacity + 16, L" /log \"%s\"", request.logPath);
  if (switchesFit &&
      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0) &&
      BoundedFormat(command, kLongPathCapacity + 1024, L"\"%s\" /continue %lu %lu \"%s\" \"%s\" \"%s\"%s%s", copy,
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(writing)),
                    static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(self)), request.keyName, request.title,
                    request.code, request.quiet ? L" /quiet" : L"", logSwitch)) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // Started in its own folder, so that no process keeps the install folder as its current one.
    started = CreateProcessW(copy, command, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup, &process) != 0;
  }
  CloseHandle(writing);  // from here on, a copy that ends without a report breaks the pipe
  if (self) CloseHandle(self);
  if (!started) {
    CloseHandle(reading);
    DiscardWorkingCopy(folder, copy);
    return Refuse(request, IDS_CANNOT_PREPARE);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  DWORD outcome = 0;
  DWORD got = 0;
  bool reported = ReadFile(reading, &outcome, sizeof outcome, &got, nullptr) && got == sizeof outcome;
  CloseHandle(reading);
  if (!reported) return Refuse(request, IDS_DID_NOT_FINISH);
  if (outcome == kExitSuccess || outcome == kExitRestartRequired) return outcome;
  return kExitFailure;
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

void ScheduleWorkingCopyRemoval() {
  wchar_t module[kLongPathCapacity];
  if (!OwnModulePath(module, kLongPathCapacity)) return;
  // Anyone can start the program in this role: only a copy in a folder named as
  // MakeWorkingCopy names it is its own to delete, never the installed uninstaller.
  wchar_t temp[kLongPathCapacity];
  wchar_t base[kLongPathCapacity];
  DWORD tempLength = GetTempPathW(kLongPathCapacity, temp);
  if (tempLength == 0 || tempLength >= kLongPathCapacity ||
      !ComposeStagingFolderBase(base, kLongPathCapacity, temp, module)) {
    return;
  }
  wchar_t folder[kLongPathCapacity];
  if (!BoundedCopy(folder, module) || !PathRemoveFileSpecW(folder)) return;
  const size_t baseLength = wcslen(base);
  if (_wcsnicmp(folder, base, baseLength) != 0 || (folder[baseLength] != L'\0' && folder[baseLength] != L'.')) {
    return;
  }
  ScheduleRemovalAtRestart(module);
  if (PathRemoveFileSpecW(module)) ScheduleRemovalAtRestart(module);
}
