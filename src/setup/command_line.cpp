#include "setup/command_line.h"

#include <shellapi.h>
#include <wchar.h>

#include "common/bounded.h"

namespace {

enum Switch { kQuiet, kPassive, kLog, kNoRestart, kHelp, kSwitchCount, kUnknown = kSwitchCount };

Switch Identify(const wchar_t* argument) {
  if (argument[0] != L'/' && argument[0] != L'-') return kUnknown;
  const wchar_t* name = argument + 1;
  if (_wcsicmp(name, L"quiet") == 0) return kQuiet;
  if (_wcsicmp(name, L"passive") == 0) return kPassive;
  if (_wcsicmp(name, L"log") == 0) return kLog;
  if (_wcsicmp(name, L"norestart") == 0) return kNoRestart;
  if (wcscmp(name, L"?") == 0 || _wcsicmp(name, L"help") == 0) return kHelp;
  return kUnknown;
}

}  // namespace

SetupOptions ParseSetupArguments(int argc, wchar_t** argv) {
  SetupOptions options = {true, false, false, SetupUi::kWizard, false, L""};
  bool seen[kSwitchCount] = {};
  for (int i = 1; i < argc; ++i) {
    Switch which = Identify(argv[i]);
    if (which == kQuiet) options.quietRequested = true;
    if (which == kUnknown || seen[which]) {
      options.valid = false;
      continue;  // read on: a /quiet further on still keeps every box away
    }
    seen[which] = true;
    switch (which) {
      case kQuiet: options.ui = SetupUi::kQuiet; break;
      case kPassive: options.ui = SetupUi::kPassive; break;
      case kNoRestart: options.noRestart = true; break;
      case kHelp: options.help = true; break;
      case kLog:
        // The file is the next argument; a switch or nothing there is a /log without a file.
        if (i + 1 >= argc || argv[i + 1][0] == L'\0' || Identify(argv[i + 1]) != kUnknown ||
            !BoundedCopy(options.logPath, argv[i + 1])) {
          options.valid = false;
          options.logPath[0] = L'\0';
        } else {
          ++i;
        }
        break;
      default: break;
    }
  }
  if (seen[kQuiet] && seen[kPassive]) options.valid = false;
  if (!options.valid) {
    options.help = false;
    options.ui = options.quietRequested ? SetupUi::kQuiet : SetupUi::kWizard;
  }
  return options;
}

SetupOptions ParseOwnCommandLine() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) {
    SetupOptions refused = {false, false, false, SetupUi::kWizard, false, L""};
    return refused;
  }
  SetupOptions options = ParseSetupArguments(argc, argv);
  LocalFree(argv);
  return options;
}
