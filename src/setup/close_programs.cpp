#include "setup/close_programs.h"

#include <windows.h>

#include "base/failure.h"
#include "identity/install_folder.h"
#include "identity/running_programs.h"
#include "log/running_programs_log.h"

void CloseProductPrograms(const SetupOptions& options) {
  wchar_t folder[kPathCapacity];
  Failure failure;  // the installation's own step names a folder that cannot be composed
  if (!ProductInstallFolder(folder, kPathCapacity, &failure)) return;
  RunningPrograms found;
  const ProgramPolicy policy = options.noClose      ? ProgramPolicy::kLeave
                               : options.forceClose ? ProgramPolicy::kAskThenEnd
                                                    : ProgramPolicy::kAsk;
  CloseRunningPrograms(folder, false, kProgramCloseWaitMs, policy, &found);
  LogRunningPrograms(found);
}
