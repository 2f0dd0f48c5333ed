#include "journal/moot_operations.h"

#include "files/restart_operations.h"
#include "log/install_log.h"

void TakeBackMootRestartOperations(const wchar_t* uninstallerFileName) {
  const int moot = ForgetMootRestartOperations(uninstallerFileName);
  if (moot != 0) {
    LogLine(L"took back %d operations of earlier runs for the next restart, which later runs made moot", moot);
  }
}
