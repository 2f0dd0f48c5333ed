#pragma once
// Whole-file reads of the native tests and benchmarks: plain C I/O, no <windows.h>.
#include <cstdio>
#include <vector>

// Appends the whole file to bytes; false when it cannot be opened.
inline bool ReadInto(const char* path, std::vector<unsigned char>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + got);
  std::fclose(file);
  return true;
}

// The whole file; empty when it cannot be opened.
inline std::vector<unsigned char> ReadAll(const char* path) {
  std::vector<unsigned char> bytes;
  ReadInto(path, &bytes);
  return bytes;
}
