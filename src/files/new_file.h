#pragma once
// A new file written whole from bytes in memory.
#include <windows.h>

// bytes[size] written to the file that CreateFileW(path, GENERIC_WRITE, share, nullptr,
// disposition, FILE_ATTRIBUTE_NORMAL, nullptr) makes, and flushed to the disk with flush; the file
// is deleted again when anything after its creation fails. ERROR_SUCCESS, or the code of the call
// that failed (a write that stores less without a code of its own: ERROR_DISK_FULL).
DWORD WriteNewFile(const wchar_t* path, const void* bytes, size_t size, DWORD share, DWORD disposition, bool flush);
