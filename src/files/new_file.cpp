#include "files/new_file.h"

DWORD WriteNewFile(const wchar_t* path, const void* bytes, size_t size, DWORD share, DWORD disposition, bool flush) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  constexpr size_t kMaxRequest = 4194304;  // one WriteFile at most, so that any size fits its DWORD
  const BYTE* next = static_cast<const BYTE*>(bytes);
  size_t written = 0;
  DWORD error = ERROR_SUCCESS;
  while (written < size && error == ERROR_SUCCESS) {
    DWORD part = 0;
    const DWORD request = static_cast<DWORD>(size - written < kMaxRequest ? size - written : kMaxRequest);
    if (!WriteFile(file, next + written, request, &part, nullptr)) {
      error = GetLastError();
    } else if (part == 0) {
      error = ERROR_DISK_FULL;
    }
    written += part;
  }
  if (error == ERROR_SUCCESS && flush && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error != ERROR_SUCCESS) DeleteFileW(path);
  return error;
}
