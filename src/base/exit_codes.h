#pragma once
// The exit codes of the setup program and of the uninstaller, in the platform's installer
// convention. Stable: deployment tools, the list of installed programs and scripts rely on them.
enum ExitCode : unsigned long {
  kExitSuccess = 0,                // installed; removed
  kExitUserCancelled = 1602,       // ERROR_INSTALL_USEREXIT: the user left the wizard, or said no to the removal
  kExitFailure = 1603,             // ERROR_INSTALL_FAILURE: the installation failed, or something of the product is left
  kExitAlreadyRunning = 1618,      // ERROR_INSTALL_ALREADY_RUNNING: another installation or removal runs; retry later
  kExitLogFailure = 1622,          // ERROR_INSTALL_LOG_FAILURE: the /log file cannot be created
  kExitInvalidCommandLine = 1639,  // ERROR_INVALID_COMMAND_LINE: arguments the program does not accept
  kExitRestartRequired = 3010,     // ERROR_SUCCESS_REBOOT_REQUIRED: installed or removed; what is held goes at the restart
};
