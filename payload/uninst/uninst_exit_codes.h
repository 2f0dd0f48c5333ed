#pragma once
// The uninstaller's exit codes, in the platform's installer convention. Stable: the list of
// installed programs and scripts rely on them.
enum UninstallExitCode : unsigned long {
  kUninstallRemoved = 0,
  kUninstallBadArguments = 87,  // ERROR_INVALID_PARAMETER: not started with the registered command
  kUninstallCancelled = 1602,   // ERROR_INSTALL_USEREXIT: the user said no
  kUninstallFailed = 1603,      // ERROR_INSTALL_FAILURE: something of the product is still there
  kUninstallRestartRequired = 3010,  // ERROR_SUCCESS_REBOOT_REQUIRED: what is left goes at the restart
};
