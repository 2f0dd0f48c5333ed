#pragma once
// The uninstaller's exit codes, in the platform's installer convention. Stable: the list of
// installed programs and scripts rely on them.
enum UninstallExitCode : unsigned long {
  kUninstallRemoved = 0,
  kUninstallCancelled = 1602,   // ERROR_INSTALL_USEREXIT: the user said no
  kUninstallFailed = 1603,      // ERROR_INSTALL_FAILURE: something of the product is still there
  kUninstallAlreadyRunning = 1618,  // ERROR_INSTALL_ALREADY_RUNNING: another installation or removal runs
  kUninstallLogFailure = 1622,      // ERROR_INSTALL_LOG_FAILURE: the /log file cannot be created
  kUninstallBadArguments = 1639,    // ERROR_INVALID_COMMAND_LINE: not started with the registered command
  kUninstallRestartRequired = 3010,  // ERROR_SUCCESS_REBOOT_REQUIRED: what is left goes at the restart
};
