#include "files/handle_copy.h"

#include <string.h>

namespace {

bool Rewind(HANDLE file) {
  LARGE_INTEGER start = {};
  return SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool CopyFromHandle(HANDLE source, const wchar_t* sourcePath, const wchar_t* destination, bool flush,
                    CopyBlocks* blocks, Failure* failure) {
  if (!Rewind(source)) return Fail(failure, sourcePath, GetLastError());
  HANDLE target = CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) return Fail(failure, destination, GetLastError());
  bool ok = true;
  const wchar_t* failedPath = destination;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!ReadFile(source, blocks->block, CopyBlocks::kBlockSize, &got, nullptr)) {
      failedPath = sourcePath;
      error = GetLastError();
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteFile(target, blocks->block, got, &written, nullptr)) {
      error = GetLastError();
      ok = false;
      break;
    }
    if (written != got) {
      error = ERROR_DISK_FULL;  // a short write that reports no error of its own
      ok = false;
      break;
    }
  }
  if (ok && flush && !FlushFileBuffers(target)) {
    error = GetLastError();
    ok = false;
  }
  if (!CloseHandle(target) && ok) return Fail(failure, destination, GetLastError());
  if (!ok) return Fail(failure, failedPath, error);
  return true;
}

bool SameBytes(HANDLE source, const wchar_t* path, CopyBlocks* blocks) {
  if (!Rewind(source)) return false;
  HANDLE other = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  bool same = true;
  for (;;) {
    DWORD got = 0, otherGot = 0;
    if (!ReadFile(source, blocks->block, CopyBlocks::kBlockSize, &got, nullptr) ||
        !ReadFile(other, blocks->other, CopyBlocks::kBlockSize, &otherGot, nullptr) || got != otherGot ||
        memcmp(blocks->block, blocks->other, got) != 0) {
      same = false;
      break;
    }
    if (got == 0) break;
  }
  CloseHandle(other);
  return same;
}
