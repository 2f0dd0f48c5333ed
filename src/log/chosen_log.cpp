#include "log/chosen_log.h"

#include "base/path_capacity.h"
#include "log/install_log.h"
#include "log/log_target.h"

namespace {

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

}  // namespace

ChosenLog OpenChosenLog(const wchar_t* path, bool shared) {
  wchar_t full[kPathCapacity];
  DWORD length = GetFullPathNameW(path, kPathCapacity, full, nullptr);
  if (length == 0 || length >= kPathCapacity) return ChosenLog::kCannotCreate;
  const DWORD sharing = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  // An existing file is held, without being changed, from its judgement to its emptying: nobody
  // may rename or delete it meanwhile, so the file emptied is the file judged.
  HANDLE judged = CreateFileW(full, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (judged != INVALID_HANDLE_VALUE) {
    if (HandleInInstallFolder(judged)) {
      CloseHandle(judged);
      return ChosenLog::kInInstallFolder;
    }
    HANDLE log = CreateFileW(full, FILE_APPEND_DATA | SYNCHRONIZE, sharing, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool same = log != INVALID_HANDLE_VALUE && SameFile(judged, log);
    CloseHandle(judged);
    if (!same || !AdoptInstallLog(log, full)) {
      if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
      return ChosenLog::kCannotCreate;
    }
    return ChosenLog::kOpened;
  }
  // A new file: its folder judged first, then the file made and judged where it really is; one
  // made where it must not be goes again. (No deleting access is kept: readers of the log do not
  // share deleting.)
  if (LogTargetInInstallFolder(full)) return ChosenLog::kInInstallFolder;
  HANDLE log = CreateFileW(full, FILE_APPEND_DATA | SYNCHRONIZE, sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (log == INVALID_HANDLE_VALUE) return ChosenLog::kCannotCreate;
  const bool inside = HandleInInstallFolder(log);
  if (inside || !AdoptInstallLog(log, full)) {
    CloseHandle(log);
    DeleteFileW(full);
    return inside ? ChosenLog::kInInstallFolder : ChosenLog::kCannotCreate;
  }
  return ChosenLog::kOpened;
}
