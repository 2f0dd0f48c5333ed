#pragma once
// The process exit codes, in the platform's installer convention. Stable: scripts rely on them.
enum ExitCode : int {
  kExitInstalled = 0,        // the product was installed
  kExitUserCancelled = 1602, // ERROR_INSTALL_USEREXIT: the user left the wizard before installing
  kExitFailure = 1603,       // ERROR_INSTALL_FAILURE: staging, rich edit, wizard or installation failed
};
