#include "install/held_replacement.h"

#include <wchar.h>

#include "base/bounded.h"
#include "files/handle_copy.h"
#include "files/restart_operations.h"
#include "install/undo_journal.h"
#include "log/install_log.h"

bool TakeOverEarlierReplacement(InstallRun* run, const wchar_t* destination) {
  wchar_t replacement[kPathCapacity];
  if (!ReplacementPathFor(destination, replacement, kPathCapacity)) return FailStep(run, destination, ERROR_FILENAME_EXCED_RANGE);
  if (GetFileAttributesW(replacement) == INVALID_FILE_ATTRIBUTES) return true;
  if (!RemoveKeptFile(run, replacement)) return false;
  // Only once it is kept: an undo schedules it again.
  if (GetFileAttributesW(replacement) == INVALID_FILE_ATTRIBUTES) ForgetRestartOperationsOf(replacement);
  return true;
}

bool ReplaceHeldAtRestart(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                          const Failure& written) {
  if (!run->replaceHeldAtRestart || written.error != ERROR_SHARING_VIOLATION || _wcsicmp(written.path, destination) != 0) {
    return FailStep(run, written);
  }
  wchar_t replacement[kPathCapacity];
  if (!ReplacementPathFor(destination, replacement, kPathCapacity)) return FailStep(run, destination, ERROR_FILENAME_EXCED_RANGE);
  if (!KeepFileBeforeChange(run, replacement)) return false;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(source, start, nullptr, FILE_BEGIN)) return FailStep(run, sourcePath, GetLastError());
  Failure failure;
  // On the disk before it is scheduled: the restart finds it whole.
  if (!CopyFromHandle(source, sourcePath, replacement, true, &run->work.blocks, &failure)) return FailStep(run, failure);
  if (!ScheduleReplacementAtRestart(replacement, destination, &failure)) return FailStep(run, failure);
  ++run->outcome->atRestart;
  LogLine(L"in use by another program, replaced at the next restart: %s", destination);
  return true;
}
