#include "log/running_programs_log.h"

#include "log/install_log.h"

void LogRunningPrograms(const RunningPrograms& found) {
  if (found.count == 0) {
    LogLine(L"no program of the product is running (looked in %lu us)", found.searchMicroseconds);
    return;
  }
  LogLine(L"%d programs of the product are running (found in %lu us); each is asked to close, waited for up to %lu s",
          found.count, found.searchMicroseconds, static_cast<unsigned long>(found.waitMs / 1000));
  for (int i = 0; i < found.count; ++i) {
    const RunningProgram& program = found.programs[i];
    const unsigned long pid = program.pid;
    if (program.windowsAsked == 0) {
      LogLine(L"running without a window to ask, left running: %s (process %lu)", program.image, pid);
      continue;
    }
    LogLine(L"asked to close: %s (process %lu, %d windows)", program.image, pid, program.windowsAsked);
    LogLine(program.ended ? L"closed: %s (process %lu)" : L"still running after the wait: %s (process %lu)",
            program.image, pid);
  }
}
