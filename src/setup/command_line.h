#pragma once
// The setup program's command line, for deployment without a person. Switches are
// case-insensitive and start with "/" or "-"; a value follows its switch as the next argument.
//   /quiet        no window and no box at any moment; the licence counts as accepted
//   /passive      no questions: the wizard shows the progress and ends by itself
//   /log <file>   one line per step into file, created or replaced
//   /norestart    accepted; nothing here ever restarts the computer
//   /forcecloseapplications  the product's running programs that do not close when asked are ended
//   /nocloseapplications     they are left running, not even asked (the two together are refused)
//   /norestartapplications   those closed are not started again after the run
//   /? or /help   the usage; alone, since a typo beside it would otherwise report success
// A switch given twice counts once, as msiexec takes it; /quiet with /passive is refused.
// Without arguments the wizard runs as it always has.
#include <windows.h>

#include "base/path_capacity.h"

enum class SetupUi {
  kWizard,   // no switch: the user walks the wizard
  kPassive,  // progress and outcome shown, nothing asked
  kQuiet,    // nothing shown
};

struct SetupOptions {
  bool valid;               // false: the arguments are not a command line this program accepts
  bool help;                // /? or /help
  bool quietRequested;      // /quiet is among the arguments, valid or not: no box even for an error
  bool passiveRequested;    // /passive is among them: nothing waits for an answer, not even a refusal
  SetupUi ui;
  bool noRestart;
  wchar_t logPath[kPathCapacity];  // empty without /log
  wchar_t refused[kPathCapacity];  // the first argument refused, as given (cut to fit); empty when valid
  bool desktopVisible;      // not an argument: start-up fills it in (the parser says true)
  // What an unattended run does with the product's programs that are running: asks them to
  // close (neither), ends those that do not close in time, or leaves them running.
  bool forceClose = false;  // /forcecloseapplications
  bool noClose = false;     // /nocloseapplications
  bool noRestartPrograms = false;  // /norestartapplications: those closed stay closed after the run
};

// argv as CommandLineToArgvW gives it (argv[0] is the program).
SetupOptions ParseSetupArguments(int argc, wchar_t** argv);

// The options of this process's own command line.
SetupOptions ParseOwnCommandLine();
