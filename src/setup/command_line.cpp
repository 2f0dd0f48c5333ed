#include "setup/command_line.h"

#include <shellapi.h>
#include <wchar.h>

#include "base/bounded.h"

namespace {

enum Switch {
  kQuiet,
  kPassive,
  kLog,
  kNoRestart,
  kForceClose,
  kNoClose,
  kNoRestartPrograms,
  kHelp,
  kSwitchCount,
  kUnknown = kSwitchCount
};

Switch Identify(const wchar_t* argument) {
  if (argument[0] != L'/' && argument[0] != L'-') return kUnknown;
  const wchar_t* name = argument + 1;
  if (_wcsicmp(name, L"quiet") == 0) return kQuiet;
  if (_wcsicmp(name, L"passive") == 0) return kPassive;
  if (_wcsicmp(name, L"log") == 0) return kLog;
  if (_wcsicmp(name, L"norestart") == 0) return kNoRestart;
  if (_wcsicmp(name, L"forcecloseapplications") == 0) return kForceClose;
  if (_wcsicmp(name, L"nocloseapplications") == 0) return kNoClose;
  if (_wcsicmp(name, L"norestartapplications") == 0) return kNoRestartPrograms;
  if (wcscmp(name, L"?") == 0 || _wcsicmp(name, L"help") == 0) return kHelp;
  return kUnknown;
}

// The first refused argument is the one named to the user; a longer one is cut, not lost.
void Refuse(SetupOptions* options, const wchar_t* argument) {
  // An empty argument is shown as the two quotes that make one.
  if (options->valid) StringCchCopyW(options->refused, kPathCapacity, argument[0] ? argument : L"\"\"");
  options->valid = false;
}

}  // namespace

SetupOptions ParseSetupArguments(int argc, wchar_t** argv) {
  SetupOptions options = {true, false, false, false, SetupUi::kWizard, false, L"", L"", true};
  bool seen[kSwitchCount] = {};
  const wchar_t* uiSwitch = nullptr;    // the first of /quiet and /passive
  const wchar_t* helpSwitch = nullptr;
  for (int i = 1; i < argc; ++i) {
    Switch which = Identify(argv[i]);
    if (which == kQuiet) options.quietRequested = true;
    if (which == kPassive) options.passiveRequested = true;
    // Said again, as scripts built from parts do: it changes nothing.
    if ((which == kQuiet || which == kPassive || which == kNoRestart || which == kForceClose || which == kNoClose ||
         which == kNoRestartPrograms) &&
        seen[which]) {
      continue;
    }
    if (which == kUnknown || seen[which]) {
      Refuse(&options, argv[i]);
      continue;  // read on: a /quiet further on still keeps every box away
    }
    if (which == kQuiet || which == kPassive) {
      if (uiSwitch) Refuse(&options, argv[i]);
      uiSwitch = argv[i];
    }
    // Ending the programs and leaving them running cannot both be done.
    if ((which == kForceClose && seen[kNoClose]) || (which == kNoClose && seen[kForceClose])) Refuse(&options, argv[i]);
    if (which == kHelp) helpSwitch = argv[i];
    seen[which] = true;
    switch (which) {
      case kQuiet: options.ui = SetupUi::kQuiet; break;
      case kPassive: options.ui = SetupUi::kPassive; break;
      case kNoRestart: options.noRestart = true; break;
      case kForceClose: options.forceClose = true; break;
      case kNoClose: options.noClose = true; break;
      case kNoRestartPrograms: options.noRestartPrograms = true; break;
      case kHelp: options.help = true; break;
      case kLog:
        // The file is the next argument; a switch or nothing there is a /log without a file.
        if (i + 1 >= argc || argv[i + 1][0] == L'\0' || Identify(argv[i + 1]) != kUnknown ||
            !BoundedCopy(options.logPath, argv[i + 1])) {
          Refuse(&options, argv[i]);
          options.logPath[0] = L'\0';
        } else {
          ++i;
        }
        break;
      default: break;
    }
  }
  // The usage asked for beside anything else: the other argument may be a mistyped switch.
  if (helpSwitch && argc > 2) Refuse(&options, helpSwitch);
  if (!options.valid) {
    options.help = false;
    // A refusal shows what the run asked for: nothing with /quiet, no box with /passive.
    options.ui = options.quietRequested     ? SetupUi::kQuiet
                 : options.passiveRequested ? SetupUi::kPassive
                                            : SetupUi::kWizard;
  }
  return options;
}

SetupOptions ParseOwnCommandLine() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) {
    SetupOptions refused = {false, false, false, false, SetupUi::kWizard, false, L"", L"", true};
    return refused;
  }
  SetupOptions options = ParseSetupArguments(argc, argv);
  LocalFree(argv);
  return options;
}
