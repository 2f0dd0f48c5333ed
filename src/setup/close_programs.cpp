#include "setup/close_programs.h"

#include <windows.h>

#include "base/failure.h"
#include "identity/install_folder.h"
#include "identity/running_programs.h"
#include "log/install_log.h"

namespace {

// Microseconds since start.
unsigned long Elapsed(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<unsigned long>((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
}

}  // namespace

void CloseProductPrograms() {
  wchar_t folder[kPathCapacity];
  Failure failure;  // the installation's own step names a folder that cannot be composed
  if (!ProductInstallFolder(folder, kPathCapacity, &failure)) return;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  RunningPrograms found;
  FindRunningPrograms(folder, &found);
  const unsigned long searched = Elapsed(start);
  if (found.count == 0) {
    LogLine(L"no program of the product is running (looked in %lu us)", searched);
    return;
  }
  LogLine(L"%d programs of the product are running (found in %lu us); each is asked to close, waited for up to %lu s",
          found.count, searched, kCloseWaitMs / 1000);
  HANDLE asked[kMostRunningPrograms];
  int waiting = 0;
  for (int i = 0; i < found.count; ++i) {
    const RunningProgram& program = found.programs[i];
    const int windows = AskToClose(program.pid);
    if (windows == 0) {
      LogLine(L"running without a window to ask, left running: %s (process %lu)", program.image, program.pid);
    } else {
      LogLine(L"asked to close: %s (process %lu, %d windows)", program.image, program.pid, windows);
      if (program.process) asked[waiting++] = program.process;
    }
  }
  if (waiting > 0) WaitForMultipleObjects(static_cast<DWORD>(waiting), asked, TRUE, kCloseWaitMs);
  for (int i = 0; i < found.count; ++i) {
    const RunningProgram& program = found.programs[i];
    if (ProgramEnded(program)) {
      LogLine(L"closed: %s (process %lu)", program.image, program.pid);
    } else {
      LogLine(L"still running, the installation goes on beside it: %s (process %lu)", program.image, program.pid);
    }
  }
  ReleaseRunningPrograms(&found);
}
