#include "setup/close_programs.h"

#include <windows.h>

#include "base/failure.h"
#include "identity/install_folder.h"
#include "identity/program_start.h"
#include "identity/running_programs.h"
#include "log/running_programs_log.h"

void CloseProductPrograms(const SetupOptions& options, RunningPrograms* found) {
  wchar_t folder[kPathCapacity];
  Failure failure;  // the installation's own step names a folder that cannot be composed
  if (!ProductInstallFolder(folder, kPathCapacity, &failure)) return;
  FindRunningPrograms(folder, false, found);
  if (found->count == 0) {
    LogRunningPrograms(*found);  // and no second search
    return;
  }
  // Read while they still run: a program closed here is started again the way it was.
  for (int i = 0; i < found->count; ++i) ReadProgramStart(&found->programs[i]);
  const ProgramPolicy policy = options.noClose      ? ProgramPolicy::kLeave
                               : options.forceClose ? ProgramPolicy::kAskThenEnd
                                                    : ProgramPolicy::kAsk;
  CloseRunningPrograms(folder, false, kProgramCloseWaitMs, policy, found);
  LogRunningPrograms(*found);
}
