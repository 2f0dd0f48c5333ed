#include "setup/restart_programs.h"

#include "base/bounded.h"
#include "base/process_account.h"
#include "install/shortcut.h"
#include "log/install_log.h"

namespace {

// Closed by this run: asked and gone, or ended as /forcecloseapplications asks.
bool ClosedByThisRun(const RunningProgram& program) { return program.ended; }

bool StartAgain(const RunningProgram& program, RestartWay way, DWORD* pid) {
  wchar_t commandLine[kCommandLineCapacity];
  const bool composed = program.commandLine[0] ? BoundedCopy(commandLine, program.commandLine)
                                               : BoundedFormat(commandLine, kCommandLineCapacity, L"\"%s\"", program.image);
  if (!composed) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  const wchar_t* folder = program.workingFolder[0] ? program.workingFolder : nullptr;
  const bool created =
      way == RestartWay::kWithItsOwnToken
          ? CreateProcessWithTokenW(program.token, 0, program.image, commandLine, 0, nullptr, folder, &startup, &started)
          : CreateProcessW(program.image, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &started);
  if (!created) return false;
  *pid = started.dwProcessId;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

}  // namespace

RestartWay ChooseRestartWay(bool runElevated, bool programElevated, bool haveItsToken) {
  if (!runElevated || programElevated) return RestartWay::kAsThisRun;
  return haveItsToken ? RestartWay::kWithItsOwnToken : RestartWay::kNot;
}

int RestartClosedPrograms(const RunningPrograms& found, const SetupOptions& options) {
  int closed = 0;
  for (int i = 0; i < found.count; ++i) closed += ClosedByThisRun(found.programs[i]) ? 1 : 0;
  if (closed == 0) return 0;
  const wchar_t* why = options.noRestartPrograms ? L"as /norestartapplications asks"
                       : g_QuerySystemAccount() ? L"as this run is the local system account's"
                       : !options.desktopVisible ? L"as no desktop is visible"
                                                 : nullptr;
  if (why) {
    LogLine(L"%d programs closed by this run are not started again, %s", closed, why);
    return 0;
  }
  int restarted = 0;
  const bool runElevated = TokenElevated();
  for (int i = 0; i < found.count; ++i) {
    const RunningProgram& program = found.programs[i];
    if (!ClosedByThisRun(program)) continue;
    if (!program.startedByThisUser) {
      LogLine(L"not started again, as another user had started it: %s (process %lu)", program.image, program.pid);
      continue;
    }
    const RestartWay way = ChooseRestartWay(runElevated, program.elevated, program.token != nullptr);
    if (way == RestartWay::kNot) {
      LogLine(L"not started again, as it ran without elevation and its own rights could not be taken: %s (process %lu)",
              program.image, program.pid);
      continue;
    }
    DWORD pid = 0;
    if (!StartAgain(program, way, &pid)) {
      LogLine(L"could not be started again (error %lu): %s", GetLastError(), program.image);
      continue;
    }
    ++restarted;
    LogLine(L"started again: %s (process %lu, was %lu)%s%s", program.image, pid, program.pid,
            program.commandLine[0] ? L"" : L", without arguments as its command line could not be read",
            program.workingFolder[0] ? L"" : L", in this run's folder as its own could not be read");
  }
  return restarted;
}
