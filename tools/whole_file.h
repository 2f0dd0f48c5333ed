#pragma once
// Whole-file output of the build tools.
#include <cstdio>
#include <vector>

// Creates or replaces path with exactly bytes; false on any failure, the final flush included.
inline bool WriteWhole(const char* path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, f) == 1;
  return std::fclose(f) == 0 && ok;
}
