#pragma once
// After a run that succeeded: the product's programs that this run closed, and that the user at
// the desktop had started, are started again from the same image (now the new one), with the
// command line they had (or none, when it could not be read) in the folder they worked in. Never
// under the local system account, whose programs nobody at the desktop would see, nor where no
// desktop is visible, nor with /norestartapplications.
#include "identity/running_programs.h"
#include "setup/command_line.h"

// Each one started again, or why none was, logged; how many were started.
int RestartClosedPrograms(const RunningPrograms& found, const SetupOptions& options);

// How a program is started again: never with more rights than it ran with. An elevated run
// starts a program that ran without elevation with that program's own token, or not at all.
enum class RestartWay {
  kAsThisRun,         // it had this run's rights, or more
  kWithItsOwnToken,   // it had fewer: started with the token it had
  kNot,               // it had fewer, and its token could not be taken
};
RestartWay ChooseRestartWay(bool runElevated, bool programElevated, bool haveItsToken);
