#pragma once
// The process exit codes, in the platform's installer convention. Stable: scripts rely on them.
enum ExitCode : int {
  kExitInstalled = 0,        // the product was installed
  kExitUserCancelled = 1602, // ERROR_INSTALL_USEREXIT: the user left the wizard before installing
  kExitFailure = 1603,       // ERROR_INSTALL_FAILURE: staging, rich edit, wizard or installation failed
  kExitAlreadyRunning = 1618,    // ERROR_INSTALL_ALREADY_RUNNING: another installation runs; retry later
  kExitLogFailure = 1622,        // ERROR_INSTALL_LOG_FAILURE: the /log file cannot be created
  kExitInvalidCommandLine = 1639,  // ERROR_INVALID_COMMAND_LINE: arguments this program does not accept
};
