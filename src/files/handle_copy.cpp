/*
 * Copies or compares whole files through open handles, one block of up to 65536 bytes at a time.
 * CopyFromHandle creates the destination and leaves the copying to CopyIntoHandle; SameBytes
 * likewise opens the second file for SameBytesAs. The calls move the source's file position and
 * overwrite the shared CopyBlocks, so neither may be used by two calls at once.
 */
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
  // Done before the destination is opened, so that a source that cannot be rewound does not cost
  // an existing destination its content.
  if (!Rewind(source)) return Fail(failure, sourcePath, GetLastError());
  HANDLE target = CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) return Fail(failure, destination, GetLastError());
  const bool ok = CopyIntoHandle(source, sourcePath, target, destination, flush, blocks, failure);
  // Closing may fail too, but this is reported only after a good copy, so that an earlier failure
  // is not overwritten.
  if (!CloseHandle(target) && ok) return Fail(failure, destination, GetLastError());
  return ok;
}

bool CopyIntoHandle(HANDLE source, const wchar_t* sourcePath, HANDLE target, const wchar_t* targetPath, bool flush,
                    CopyBlocks* blocks, Failure* failure) {
  if (!Rewind(source)) return Fail(failure, sourcePath, GetLastError());
  // Writing, cutting and flushing all concern the target; only a failed read changes this.
  const wchar_t* failedPath = targetPath;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0, written = 0;
    if (!ReadFile(source, blocks->block, CopyBlocks::kBlockSize, &got, nullptr)) {
      failedPath = sourcePath;
      error = GetLastError();
      break;
    }
    // A read of zero bytes is the end. A source of 70000 bytes gives 65536, 4464 and then 0.
    if (got == 0) break;
    if (!WriteFile(target, blocks->block, got, &written, nullptr)) {
      error = GetLastError();
      break;
    }
    if (written != got) {
      error = ERROR_DISK_FULL;  // a short write that reports no error of its own
      break;
    }
  }
  // Cuts the target where the last write ended, so that nothing of a longer earlier content
  // remains.
  if (error == ERROR_SUCCESS && !SetEndOfFile(target)) error = GetLastError();
  if (error == ERROR_SUCCESS && flush && !FlushFileBuffers(target)) error = GetLastError();
  return error == ERROR_SUCCESS || Fail(failure, failedPath, error);
}

bool SameBytes(HANDLE source, const wchar_t* path, CopyBlocks* blocks) {
  HANDLE other = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  // False therefore also covers a file that cannot be opened, not only one that differs.
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = SameBytesAs(source, other, blocks);
  CloseHandle(other);
  return same;
}

bool SameBytesAs(HANDLE source, HANDLE other, CopyBlocks* blocks) {
  if (!Rewind(source) || !Rewind(other)) return false;
  for (;;) {
    DWORD got = 0, otherGot = 0;
    // The sizes are compared before the bytes, so memcmp looks only at what both reads delivered.
    if (!ReadFile(source, blocks->block, CopyBlocks::kBlockSize, &got, nullptr) ||
        !ReadFile(other, blocks->other, CopyBlocks::kBlockSize, &otherGot, nullptr) || got != otherGot ||
        memcmp(blocks->block, blocks->other, got) != 0) {
      return false;
    }
    if (got == 0) return true;
  }
}
