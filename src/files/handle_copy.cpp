#include "files/handle_copy.h"

#include <string.h>

namespace {

constexpr DWORD kBlockSize = 65536;

// One copy at a time: the worker's, or before it the recovery's of an earlier run.
BYTE g_Block[kBlockSize];
BYTE g_OtherBlock[kBlockSize];

bool Rewind(HANDLE file) {
  LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool CopyFromHandle(HANDLE source, const wchar_t* destination, bool* sourceFailed, bool flush) {
  bool readFailed = false;
  if (!sourceFailed) sourceFailed = &readFailed;
  *sourceFailed = true;
  if (!Rewind(source)) return false;
  *sourceFailed = false;
  HANDLE target = CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!ReadFile(source, g_Block, kBlockSize, &got, nullptr)) {
      *sourceFailed = true;
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteFile(target, g_Block, got, &written, nullptr)) {
      ok = false;
      break;
    }
    if (written != got) {
      SetLastError(ERROR_DISK_FULL);  // a short write that reports no error of its own
      ok = false;
      break;
    }
  }
  if (ok && flush && !FlushFileBuffers(target)) ok = false;
  DWORD error = GetLastError();
  if (!CloseHandle(target) && ok) return false;
  SetLastError(error);
  return ok;
}

bool SameBytes(HANDLE source, const wchar_t* path) {
  if (!Rewind(source)) return false;
  HANDLE other = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  bool same = true;
  for (;;) {
    DWORD got = 0, otherGot = 0;
    if (!ReadFile(source, g_Block, kBlockSize, &got, nullptr) ||
        !ReadFile(other, g_OtherBlock, kBlockSize, &otherGot, nullptr) || got != otherGot ||
        memcmp(g_Block, g_OtherBlock, got) != 0) {
      same = false;
      break;
    }
    if (got == 0) break;
  }
  CloseHandle(other);
  return same;
}
