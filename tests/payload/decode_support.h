#pragma once
// Memory streams for the decode loop, sample data and an in-process container writer.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "payload/lzma_decode.h"

using Bytes = std::vector<unsigned char>;

// Serves data in pieces of at most chunk bytes; reports a read error once failAt is reached.
struct MemoryInput {
  const Bytes* data = nullptr;
  size_t pos = 0;
  size_t chunk = SIZE_MAX;
  size_t failAt = SIZE_MAX;
  size_t served = 0;
};

// Stores at most capacity bytes in all; a write beyond that stores only what still fits.
struct MemoryOutput {
  Bytes bytes;
  size_t capacity = SIZE_MAX;
};

inline bool ReadMemory(void* input, unsigned char* buffer, size_t size, size_t* got) {
  MemoryInput* in = static_cast<MemoryInput*>(input);
  if (in->pos >= in->failAt) return false;
  size_t n = in->data->size() - in->pos;
  if (n > size) n = size;
  if (n > in->chunk) n = in->chunk;
  if (n > in->failAt - in->pos) n = in->failAt - in->pos;
  if (n) memcpy(buffer, in->data->data() + in->pos, n);
  in->pos += n;
  in->served += n;
  *got = n;
  return true;
}

inline size_t WriteMemory(void* output, const unsigned char* buffer, size_t size) {
  MemoryOutput* out = static_cast<MemoryOutput*>(output);
  size_t room = out->capacity - out->bytes.size();
  size_t n = size < room ? size : room;
  out->bytes.insert(out->bytes.end(), buffer, buffer + n);
  return n;
}

inline LzmaDecodeResult DecodeMemory(MemoryInput* in, MemoryOutput* out) {
  LzmaStreams streams = {ReadMemory, in, WriteMemory, out};
  return DecodeLzmaStream(streams);
}

// The text the committed fixtures were made from (see fixtures/make_fixtures.sh).
inline Bytes LinesText() {
  std::string text;
  char line[64];
  for (int i = 0; i < 3000; ++i) {
    snprintf(line, sizeof line, "%05d the quick brown fox jumps over the lazy dog\n", i);
    text += line;
  }
  return Bytes(text.begin(), text.end());
}

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed ? seed : 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
  }
  return out;
}

inline void PutUnpackedSize(Bytes* container, uint64_t size) {
  for (int i = 0; i < 8; ++i) (*container)[5 + i] = static_cast<unsigned char>(size >> (8 * i));
}

inline void PutDictionarySize(Bytes* container, uint32_t size) {
  for (int i = 0; i < 4; ++i) (*container)[1 + i] = static_cast<unsigned char>(size >> (8 * i));
}
