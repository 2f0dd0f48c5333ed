#include "log/running_programs_log.h"

#include "log/install_log.h"

void LogRunningPrograms(const RunningPrograms& found) {
  if (found.count == 0) {
    LogLine(L"no program of the product is running (looked in %lu us)", found.searchMicroseconds);
    return;
  }
  if (found.policy == ProgramPolicy::kLeave) {
    LogLine(L"%d programs of the product are running (found in %lu us); they are left running, as asked",
            found.count, found.searchMicroseconds);
    for (int i = 0; i < found.count; ++i) {
      LogLine(L"left running: %s (process %lu)", found.programs[i].image, found.programs[i].pid);
    }
    return;
  }
  LogLine(L"%d programs of the product are running (found in %lu us); each is asked to close, waited for up to %lu s%s",
          found.count, found.searchMicroseconds, static_cast<unsigned long>(found.waitMs / 1000),
          found.policy == ProgramPolicy::kAskThenEnd ? L", then ended" : L"");
  for (int i = 0; i < found.count; ++i) {
    const RunningProgram& program = found.programs[i];
    const unsigned long pid = program.pid;
    if (program.windowsAsked == 0) {
      LogLine(L"running without a window to ask: %s (process %lu)", program.image, pid);
    } else {
      LogLine(L"asked to close: %s (process %lu, %d windows)", program.image, pid, program.windowsAsked);
      if (program.ended && !program.forced) LogLine(L"closed: %s (process %lu)", program.image, pid);
    }
    if (program.forced) {
      LogLine(L"ended, as it did not close: %s (process %lu)", program.image, pid);
    } else if (program.endError != 0) {
      LogLine(L"could not be ended (error %lu): %s (process %lu)", static_cast<unsigned long>(program.endError),
              program.image, pid);
    } else if (!program.ended) {
      LogLine(L"still running after the wait: %s (process %lu)", program.image, pid);
    }
  }
}
