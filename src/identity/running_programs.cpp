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

unsigned long MicrosecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<unsigned long>((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
}

}  // namespace

RunningPrograms::~RunningPrograms() {
  for (int i = 0; i < count; ++i) {
    if (programs[i].process) CloseHandle(programs[i].process);
    if (programs[i].token) CloseHandle(programs[i].token);
  }
}

void FindRunningPrograms(const wchar_t* folder, bool exceptParent, RunningPrograms* found) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  wchar_t within[kPathCapacity];
  if (found->count != 0 || !BoundedCopy(within, folder)) return;
  const size_t length = wcslen(within);
  if (length > 0 && within[length - 1] == L'\\') within[length - 1] = L'\0';
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  DWORD except = 0;
  for (BOOL more = exceptParent && Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID != self) continue;
    except = entry.th32ParentProcessID;
    break;
  }
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found->count < kMostRunningPrograms;
       more = Process32NextW(snapshot, &entry)) {
    const DWORD pid = entry.th32ProcessID;
    if (pid == self || pid == 0 || pid == except) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (!process) continue;  // another account's, which this run cannot ask anything
    RunningProgram& program = found->programs[found->count];
    DWORD size = kPathCapacity;
    if (QueryFullProcessImageNameW(process, 0, program.image, &size) && LiesIn(program.image, within)) {
      program.pid = pid;
      program.process = process;
      ++found->count;
    } else {
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
  found->searchMicroseconds = MicrosecondsSince(start);
}

void ForgetRunningPrograms(RunningPrograms* found) {
  for (int i = 0; i < found->count; ++i) {
    if (found->programs[i].process) CloseHandle(found->programs[i].process);
    if (found->programs[i].token) CloseHandle(found->programs[i].token);
    found->programs[i] = RunningProgram();
  }
  found->count = 0;
  found->searchMicroseconds = 0;
  found->waitMs = 0;
  found->policy = ProgramPolicy::kAsk;
}

int AskToClose(DWORD pid) {
  Asked asked = {pid, 0};
  EnumWindows(AskWindow, reinterpret_cast<LPARAM>(&asked));
  return asked.count;
}

void CloseRunningPrograms(const wchar_t* folder, bool exceptParent, DWORD waitMs, ProgramPolicy policy,
                          RunningPrograms* found) {
  FindRunningPrograms(folder, exceptParent, found);
  found->waitMs = waitMs;
  found->policy = policy;
  if (policy == ProgramPolicy::kLeave) return;
  HANDLE asked[kMostRunningPrograms];
  DWORD waiting = 0;
  for (int i = 0; i < found->count; ++i) {
    RunningProgram& program = found->programs[i];
    program.windowsAsked = AskToClose(program.pid);
    if (program.windowsAsked > 0 && program.process) asked[waiting++] = program.process;
  }
  if (waiting > 0) WaitForMultipleObjects(waiting, asked, TRUE, waitMs);
  for (int i = 0; i < found->count; ++i) {
    RunningProgram& program = found->programs[i];
    program.ended = program.process && WaitForSingleObject(program.process, 0) == WAIT_OBJECT_0;
    if (program.ended || policy != ProgramPolicy::kAskThenEnd) continue;
    HANDLE ending = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, program.pid);
    // The same process still: the one whose handle this run holds has not ended, so its id is its own.
    if (ending && TerminateProcess(ending, 1) && WaitForSingleObject(ending, 5000) == WAIT_OBJECT_0) {
      program.ended = program.forced = true;
    } else {
      program.endError = GetLastError();
    }
    if (ending) CloseHandle(ending);
  }
}
