#include "identity/running_programs.h"

#include <tlhelp32.h>
#include <wchar.h>

#include "base/bounded.h"

namespace {

// Whether image names a file in folder or below it (folder given without its trailing separator).
bool LiesIn(const wchar_t* image, const wchar_t* folder) {
  const size_t length = wcslen(folder);
  return length > 0 && _wcsnicmp(image, folder, length) == 0 && image[length] == L'\\';
}

struct Asked {
  DWORD pid;
  int count;
};

BOOL CALLBACK AskWindow(HWND window, LPARAM parameter) {
  Asked* asked = reinterpret_cast<Asked*>(parameter);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != asked->pid || !IsWindowVisible(window) || GetWindow(window, GW_OWNER)) return TRUE;
  if (PostMessageW(window, WM_CLOSE, 0, 0)) ++asked->count;
  return TRUE;
}

}  // namespace

void FindRunningPrograms(const wchar_t* folder, RunningPrograms* found) {
  found->count = 0;
  wchar_t within[kPathCapacity];
  if (!BoundedCopy(within, folder)) return;
  const size_t length = wcslen(within);
  if (length > 0 && within[length - 1] == L'\\') within[length - 1] = L'\0';
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found->count < kMostRunningPrograms;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;  // another account's, which no program of this one can be asked about
    RunningProgram& program = found->programs[found->count];
    DWORD size = kPathCapacity;
    if (QueryFullProcessImageNameW(process, 0, program.image, &size) && LiesIn(program.image, within)) {
      program.pid = entry.th32ProcessID;
      program.process = process;
      ++found->count;
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
}

int AskToClose(DWORD pid) {
  Asked asked = {pid, 0};
  EnumWindows(AskWindow, reinterpret_cast<LPARAM>(&asked));
  return asked.count;
}

bool ProgramEnded(const RunningProgram& program) {
  return program.process && WaitForSingleObject(program.process, 0) == WAIT_OBJECT_0;
}

void ReleaseRunningPrograms(RunningPrograms* found) {
  for (int i = 0; i < found->count; ++i) {
    if (found->programs[i].process) CloseHandle(found->programs[i].process);
    found->programs[i].process = nullptr;
  }
  found->count = 0;
}
