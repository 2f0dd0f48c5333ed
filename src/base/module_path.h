#pragma once
// The running program's own path. GetModuleFileNameW fills the buffer to the end when the path
// does not fit, so a full buffer is refused rather than used cut short.
#include <windows.h>

inline bool OwnModulePath(wchar_t* path, size_t capacity) {
  DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(capacity));
  return length != 0 && length < capacity;
}
