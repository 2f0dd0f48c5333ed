#include "install/held_replacement.h"

#include <wchar.h>

#include "base/bounded.h"
#include "files/handle_copy.h"
#include "files/restart_operations.h"
#include "install/undo_journal.h"
#include "log/install_log.h"

namespace {

// An earlier run's new file still waiting beside destination is taken away, kept (an undo puts it
// back and schedules it again), and its replacement taken back: this run writes destination.
bool TakeOverEarlierReplacement(InstallRun* run, const wchar_t* destination) {
  wchar_t replacement[kPathCapacity];
  if (!ReplacementPathFor(destination, replacement, kPathCapacity)) return FailStep(run, destination, ERROR_FILENAME_EXCED_RANGE);
  if (GetFileAttributesW(replacement) == INVALID_FILE_ATTRIBUTES) return true;
  if (!RemoveKeptFile(run, replacement)) return false;
  // Only once it is kept: an undo schedules it again.
  if (GetFileAttributesW(replacement) == INVALID_FILE_ATTRIBUTES) ForgetRestartOperationsOf(replacement);
  return true;
}

// Whether destination is the image of one of the product's programs that the run leaves running
// as it was asked.
bool LeftRunningImage(const InstallRun& run, const wchar_t* destination) {
  const RunningPrograms* found = run.restart.programs;
  if (!found || found->policy != ProgramPolicy::kLeave) return false;
  for (int i = 0; i < found->count; ++i) {
    const RunningProgram& program = found->programs[i];
    if (!program.ended && _wcsicmp(program.image, destination) == 0) return true;
  }
  return false;
}

// The bytes of source written beside destination and scheduled to replace it at the restart.
bool ReplaceAtRestart(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                      const wchar_t* because) {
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
  LogLine(L"%s, replaced at the next restart: %s", because, destination);
  return true;
}

// Whether writing destination failed only because another program holds it, and the run may then
// finish at the restart.
bool HeldByAnother(const InstallRun& run, const wchar_t* destination, const Failure& written) {
  return run.restart.replaceHeld && written.error == ERROR_SHARING_VIOLATION && _wcsicmp(written.path, destination) == 0;
}

}  // namespace

bool WriteOrReplaceAtRestart(InstallRun* run, HANDLE source, const wchar_t* sourcePath, const wchar_t* destination,
                             WriteFromHandle write) {
  if (!TakeOverEarlierReplacement(run, destination)) return false;
  if (LeftRunningImage(*run, destination)) {
    return ReplaceAtRestart(run, source, sourcePath, destination, L"its program left running as asked");
  }
  if (!KeepFileBeforeChange(run, destination)) return false;
  Failure written;
  if (write(run, source, sourcePath, destination, &written)) return true;
  if (!HeldByAnother(*run, destination, written)) return FailStep(run, written);
  return ReplaceAtRestart(run, source, sourcePath, destination, L"in use by another program");
}
