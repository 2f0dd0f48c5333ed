#pragma once
// Where a Wine test finds the build's files: CTest passes the build and source folders as Unix
// paths, which Wine shows under drive Z:.
#include <windows.h>
#include <cstdlib>
#include <string>

inline std::wstring WinePathFromUnix(const std::string& unixPath) {
  std::wstring out = L"Z:";
  for (char c : unixPath) out += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

inline std::wstring BuildPath(const wchar_t* relative) {
  const char* dir = std::getenv("QUILLON_BUILD_DIR");
  std::wstring base = dir ? WinePathFromUnix(dir) : L".";
  return base + L"\\" + relative;
}

inline std::wstring SourcePath(const wchar_t* relative) {
  const char* dir = std::getenv("QUILLON_SOURCE_DIR");
  std::wstring base = dir ? WinePathFromUnix(dir) : L".";
  return base + L"\\" + relative;
}
