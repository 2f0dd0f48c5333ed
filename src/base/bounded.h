#pragma once
// Bounded text composition. Every helper returns true only when the whole text fit; on
// overflow the buffer holds a NUL-terminated prefix and the caller treats its step as failed,
// so no composed path is ever used cut short.
#include <windows.h>
#include <strsafe.h>
#include <stdarg.h>

inline bool BoundedCopy(wchar_t* dst, size_t capacity, const wchar_t* src) {
  return SUCCEEDED(StringCchCopyW(dst, capacity, src));
}

inline bool BoundedAppend(wchar_t* dst, size_t capacity, const wchar_t* src) {
  return SUCCEEDED(StringCchCatW(dst, capacity, src));
}

// printf-style composition with the platform's meaning of %s (a wide string).
inline bool BoundedFormat(wchar_t* dst, size_t capacity, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  HRESULT hr = StringCchVPrintfW(dst, capacity, format, args);
  va_end(args);
  return SUCCEEDED(hr);
}

// folder + "\" + name, the join every step of the program uses.
inline bool JoinPath(wchar_t* dst, size_t capacity, const wchar_t* folder, const wchar_t* name) {
  return BoundedFormat(dst, capacity, L"%s\\%s", folder, name);
}

template <size_t N> bool BoundedCopy(wchar_t (&dst)[N], const wchar_t* src) { return BoundedCopy(dst, N, src); }
template <size_t N> bool BoundedAppend(wchar_t (&dst)[N], const wchar_t* src) { return BoundedAppend(dst, N, src); }
template <size_t N> bool JoinPath(wchar_t (&dst)[N], const wchar_t* folder, const wchar_t* name) {
  return JoinPath(dst, N, folder, name);
}
