#pragma once
// The reference both decode benchmarks measure against: the whole container already in
// memory, decoded by one LzmaDecode call. No <windows.h>: shared by the native and Wine builds.
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "LzmaDec.h"

inline void* AllocBlock(void*, size_t size) { return malloc(size); }
inline void FreeBlock(void*, void* address) { free(address); }
inline ISzAlloc g_alloc = {AllocBlock, FreeBlock};

// True when the container decodes to exactly its stored unpacked size; *decoded gets the count.
inline bool DecodeInMemory(const std::vector<unsigned char>& container, size_t* decoded) {
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | container[5 + i];
  unsigned char* out = static_cast<unsigned char*>(malloc(size ? static_cast<size_t>(size) : 1));
  if (!out) return false;
  SizeT outLen = static_cast<SizeT>(size);
  SizeT inLen = container.size() - 13;
  ELzmaStatus status;
  SRes res = LzmaDecode(out, &outLen, container.data() + 13, &inLen, container.data(), 5, LZMA_FINISH_END,
                        &status, &g_alloc);
  *decoded = outLen;
  free(out);
  return res == SZ_OK && outLen == size;
}
