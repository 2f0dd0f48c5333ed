#include "folder_after_exit.h"

#include <wchar.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "start_with_handles.h"

namespace {

constexpr size_t kCommandCapacity = 4 * kLongPathCapacity + 256;

}  // namespace

bool RemoveFolderAfterExit(const wchar_t* folder) {
  if (folder[0] == L'\0' || wcschr(folder, L'%') || wcschr(folder, L'"')) return false;
  wchar_t system[kPathCapacity];
  const UINT length = GetSystemDirectoryW(system, kPathCapacity);
  wchar_t interpreter[kPathCapacity];
  wchar_t ping[kPathCapacity];
  wchar_t command[kCommandCapacity];
  // "set /p" returns when the pipe breaks. Only when the folder is still there (the ended copy's
  // image not yet let go) the interpreter pauses a second, pinging itself twice, and tries again.
  // The "if" comes last: interpreters differ in how they read what follows one.
  if (length == 0 || length >= kPathCapacity || !JoinPath(interpreter, system, L"cmd.exe") ||
      !JoinPath(ping, system, L"ping.exe") ||
      !BoundedFormat(command, kCommandCapacity,
                     L"\"%s\" /d /q /v:off /s /c \"set /p done= & rd /s /q \"%s\" 2>nul & if exist \"%s\""
                     L" (\"%s\" -n 2 127.0.0.1 >nul & rd /s /q \"%s\" 2>nul)\"",
                     interpreter, folder, folder, ping, folder)) {
    return false;
  }
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inheritable, 0)) return false;
  SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
  PROCESS_INFORMATION process = {};
  const bool started = StartWithHandles(interpreter, command, system, &reading, 1, reading, CREATE_NO_WINDOW, &process);
  if (started) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(reading);
  // The writing end stays open for as long as this process runs: its end is the signal.
  if (!started) CloseHandle(writing);
  return started;
}
