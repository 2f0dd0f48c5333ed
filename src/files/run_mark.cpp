#include "files/run_mark.h"

#include <stdio.h>
#include <wchar.h>

#include "base/bounded.h"
#include "files/new_file.h"
#include "identity/product_identity.h"

namespace {

constexpr size_t kMarkCapacity = 256;
constexpr wchar_t kMarkFormat[] = QUILLON_VERSION_PRODUCT_NAME L" run folder\r\nprogram: %s\r\nprocess: %lu\r\nstarted: %08lx%08lx\r\n";

const wchar_t* ProgramWord(RunProgram program) {
  switch (program) {
    case RunProgram::kSetup:
      return L"setup";
    case RunProgram::kUninstaller:
      return L"uninstaller";
  }
  return nullptr;
}

bool SameMoment(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

bool FormatRunMark(const RunMark& mark, wchar_t* text, size_t capacity) {
  const wchar_t* word = ProgramWord(mark.program);
  return word && BoundedFormat(text, capacity, kMarkFormat, word, static_cast<unsigned long>(mark.processId),
                               static_cast<unsigned long>(mark.started.dwHighDateTime),
                               static_cast<unsigned long>(mark.started.dwLowDateTime));
}

bool ParseRunMark(const wchar_t* text, RunMark* mark) {
  // Read loosely, then accepted only when it is exactly the text its fields make.
  wchar_t word[16] = L"";
  unsigned long id = 0, high = 0, low = 0;
  if (swscanf_s(text, QUILLON_VERSION_PRODUCT_NAME L" run folder program: %15[a-z] process: %lu started: %8lx%8lx", word,
                static_cast<unsigned>(sizeof word / sizeof word[0]), &id, &high, &low) != 4) {
    return false;
  }
  RunMark read;
  if (wcscmp(word, ProgramWord(RunProgram::kSetup)) == 0) {
    read.program = RunProgram::kSetup;
  } else if (wcscmp(word, ProgramWord(RunProgram::kUninstaller)) == 0) {
    read.program = RunProgram::kUninstaller;
  } else {
    return false;
  }
  read.processId = static_cast<DWORD>(id);
  read.started.dwHighDateTime = static_cast<DWORD>(high);
  read.started.dwLowDateTime = static_cast<DWORD>(low);
  wchar_t again[kMarkCapacity];
  if (!FormatRunMark(read, again, kMarkCapacity) || wcscmp(again, text) != 0) return false;
  *mark = read;
  return true;
}

bool ThisProcessMark(RunProgram program, RunMark* mark) {
  FILETIME exited, kernel, user;
  mark->program = program;
  mark->processId = GetCurrentProcessId();
  return GetProcessTimes(GetCurrentProcess(), &mark->started, &exited, &kernel, &user) != 0;
}

namespace {

// The new file at path with this process's mark, written and flushed; deleted again when that fails.
bool WriteMarkFile(const wchar_t* path, RunProgram program, Failure* failure) {
  RunMark mark;
  wchar_t text[kMarkCapacity];
  if (!ThisProcessMark(program, &mark)) return Fail(failure, path, GetLastError());
  if (!FormatRunMark(mark, text, kMarkCapacity)) return Fail(failure, path, ERROR_INSUFFICIENT_BUFFER);
  // A folder this run has just made with its own access list: nothing else can be in it yet.
  const DWORD error = WriteNewFile(path, text, wcslen(text) * sizeof(wchar_t), 0, CREATE_NEW, true);
  return error == ERROR_SUCCESS || Fail(failure, path, error);
}

}  // namespace

bool WriteRunMark(const wchar_t* folder, RunProgram program, Failure* failure) {
  wchar_t path[kLongPathCapacity];
  if (!JoinPath(path, folder, kRunMarkFileName)) return Fail(failure, folder, ERROR_FILENAME_EXCED_RANGE);
  return WriteMarkFile(path, program, failure);
}

bool TakeOverRunMark(const wchar_t* folder, RunProgram program, Failure* failure) {
  wchar_t path[kLongPathCapacity];
  wchar_t fresh[kLongPathCapacity];
  if (!JoinPath(path, folder, kRunMarkFileName) || !BoundedFormat(fresh, kLongPathCapacity, L"%s.new", path)) {
    return Fail(failure, folder, ERROR_FILENAME_EXCED_RANGE);
  }
  DeleteFileW(fresh);  // one left by a process ended right here
  if (!WriteMarkFile(fresh, program, failure)) return false;
  if (MoveFileExW(fresh, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  DeleteFileW(fresh);
  return Fail(failure, path, error);
}

bool ReadRunMark(const HeldFolder& folder, RunMark* mark) {
  HANDLE file = INVALID_HANDLE_VALUE;
  Failure failure;
  if (!OpenInHeldFolder(folder, kRunMarkFileName, EntryKind::kFile, GENERIC_READ, FILE_SHARE_READ, &file, &failure)) {
    return false;
  }
  wchar_t text[kMarkCapacity] = L"";
  DWORD got = 0;
  // One byte more than a mark can hold: a longer file is no mark.
  const bool read = ReadFile(file, text, (kMarkCapacity - 1) * sizeof(wchar_t), &got, nullptr) != 0;
  CloseHandle(file);
  if (!read || got % sizeof(wchar_t) != 0 || got >= (kMarkCapacity - 1) * sizeof(wchar_t)) return false;
  text[got / sizeof(wchar_t)] = L'\0';
  return ParseRunMark(text, mark);
}

bool RunMarkAlive(const RunMark& mark) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, mark.processId);
  if (!process) {
    // One that runs under an account this one cannot look into is alive all the same.
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  FILETIME started, exited, kernel, user;
  DWORD code = 0;
  const bool same = GetProcessTimes(process, &started, &exited, &kernel, &user) && SameMoment(started, mark.started);
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return same && running;
}
