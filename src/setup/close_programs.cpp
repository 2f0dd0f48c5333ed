#include "setup/close_programs.h"

#include <windows.h>

#include "base/failure.h"
#include "identity/install_folder.h"
#include "identity/running_programs.h"
#include "log/running_programs_log.h"

void CloseProductPrograms() {
  wchar_t folder[kPathCapacity];
  Failure failure;  // the installation's own step names a folder that cannot be composed
  if (!ProductInstallFolder(folder, kPathCapacity, &failure)) return;
  RunningPrograms found;
  CloseRunningPrograms(folder, false, kProgramCloseWaitMs, &found);
  LogRunningPrograms(found);
}
