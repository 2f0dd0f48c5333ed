#include "identity/program_start.h"

#include <winternl.h>

#include "base/bounded.h"
#include "base/process_account.h"

namespace {

// The head of a process's parameters as this program's own pointer width lays them out: the
// working folder's path at its CurrentDirectory, the command line further on.
struct ParametersHead {
  ULONG maximumLength;
  ULONG length;
  ULONG flags;
  ULONG debugFlags;
  HANDLE console;
  ULONG consoleFlags;
  HANDLE standardHandles[3];
  UNICODE_STRING currentDirectory;
  HANDLE currentDirectoryHandle;
  UNICODE_STRING dllPath;
  UNICODE_STRING imagePath;
  UNICODE_STRING commandLine;
};

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// text read from the other process into out (capacity characters); false when it does not fit.
bool ReadText(HANDLE process, const UNICODE_STRING& text, wchar_t* out, size_t capacity) {
  const size_t characters = text.Length / sizeof(wchar_t);
  if (!text.Buffer || characters >= capacity) return false;
  SIZE_T read = 0;
  if (!ReadProcessMemory(process, text.Buffer, out, text.Length, &read) || read != text.Length) return false;
  out[characters] = L'\0';
  return true;
}

bool SameUserAsThisProcess(HANDLE process) {
  HANDLE theirs = nullptr;
  HANDLE ours = nullptr;
  bool same = false;
  union {
    TOKEN_USER user;
    BYTE bytes[256];
  } a, b;
  DWORD size = 0;
  if (OpenProcessToken(process, TOKEN_QUERY, &theirs) && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &ours) &&
      GetTokenInformation(theirs, TokenUser, &a, sizeof a, &size) &&
      GetTokenInformation(ours, TokenUser, &b, sizeof b, &size)) {
    same = EqualSid(a.user.User.Sid, b.user.User.Sid) != FALSE;
  }
  if (theirs) CloseHandle(theirs);
  if (ours) CloseHandle(ours);
  return same;
}

// A primary token of the program's own, and whether it was elevated.
void TakeProgramToken(HANDLE process, RunningProgram* program) {
  HANDLE theirs = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY | TOKEN_DUPLICATE, &theirs)) return;
  program->elevated = TokenElevated(theirs);
  if (!DuplicateTokenEx(theirs, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                    TOKEN_ADJUST_SESSIONID,
                        nullptr, SecurityImpersonation, TokenPrimary, &program->token)) {
    program->token = nullptr;
  }
  CloseHandle(theirs);
}

}  // namespace

void ReadProgramStart(RunningProgram* program) {
  program->commandLine[0] = L'\0';
  program->workingFolder[0] = L'\0';
  program->startedByThisUser = false;
  program->elevated = false;
  if (program->token) CloseHandle(program->token);
  program->token = nullptr;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, program->pid);
  if (!process) return;
  program->startedByThisUser = SameUserAsThisProcess(process);
  TakeProgramToken(process, program);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll ? reinterpret_cast<QueryProcess>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                     : nullptr;
  PROCESS_BASIC_INFORMATION basic = {};
  ULONG size = 0;
  PEB peb = {};
  ParametersHead head = {};
  SIZE_T read = 0;
  if (query && query(process, ProcessBasicInformation, &basic, sizeof basic, &size) >= 0 && basic.PebBaseAddress &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &read) && peb.ProcessParameters &&
      ReadProcessMemory(process, peb.ProcessParameters, &head, sizeof head, &read) && read == sizeof head) {
    if (!ReadText(process, head.commandLine, program->commandLine, kCommandLineCapacity)) {
      program->commandLine[0] = L'\0';
    }
    if (!ReadText(process, head.currentDirectory, program->workingFolder, kPathCapacity)) {
      program->workingFolder[0] = L'\0';
    }
  }
  CloseHandle(process);
}
