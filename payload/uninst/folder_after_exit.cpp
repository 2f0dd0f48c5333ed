#include "folder_after_exit.h"

#include <wchar.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "start_with_handles.h"
#include "files/run_mark.h"

namespace {

constexpr size_t kCommandCapacity = 6 * kLongPathCapacity + 256;

}  // namespace

bool StartFolderRemover(const wchar_t* folder, HANDLE* signal) {
  *signal = nullptr;
  if (folder[0] == L'\0' || wcschr(folder, L'%') || wcschr(folder, L'"')) return false;
  wchar_t system[kPathCapacity];
  const UINT length = GetSystemDirectoryW(system, kPathCapacity);
  wchar_t interpreter[kPathCapacity];
  wchar_t ping[kPathCapacity];
  wchar_t mark[kLongPathCapacity];
  wchar_t command[kCommandCapacity];
  // "set /p" returns when the pipe breaks, which can be a moment before the system lets go of the
  // ended copy's image (on a loaded machine, more than a second). Only a folder without its mark
  // goes; while it is still there it is tried again every second, pinging this machine twice, for
  // half a minute. Each "if" comes last in its group: interpreters differ in how they read what
  // follows one.
  if (length == 0 || length >= kPathCapacity || !JoinPath(interpreter, system, L"cmd.exe") ||
      !JoinPath(ping, system, L"ping.exe") || !JoinPath(mark, kLongPathCapacity, folder, kRunMarkFileName) ||
      !BoundedFormat(command, kCommandCapacity,
                     L"\"%s\" /d /q /v:off /s /c \"set /p done= & if not exist \"%s\" (rd /s /q \"%s\" 2>nul & "
                     L"if exist \"%s\" (for /l %%n in (1,1,30) do if exist \"%s\" (\"%s\" -n 2 127.0.0.1 >nul & "
                     L"rd /s /q \"%s\" 2>nul)))\"",
                     interpreter, mark, folder, folder, folder, ping, folder)) {
    return false;
  }
  // Only the reading end is ever inheritable, and only for the interpreter.
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!CreatePipe(&reading, &writing, nullptr, 0)) return false;
  PROCESS_INFORMATION process = {};
  const bool started =
      SetHandleInformation(reading, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) &&
      StartWithHandles(interpreter, command, system, &reading, 1, reading, CREATE_NO_WINDOW, &process);
  CloseHandle(reading);
  if (!started) {
    CloseHandle(writing);
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  *signal = writing;
  return true;
}
