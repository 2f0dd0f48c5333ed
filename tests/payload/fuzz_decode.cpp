// libFuzzer target over the container decode loop. Each input is a container; it is decoded
// with whole-block reads and, when short, again with reads of 3 bytes, and both decodes must
// agree. A dictionary field above 1 MiB is lowered to 1 MiB (more than any fuzz input decodes to)
// so that the fuzzer explores the stream rather than the allocator.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "payload/lzma_decode.h"

namespace {

struct Input {
  const unsigned char* data;
  size_t size;
  size_t pos;
  size_t chunk;
};

struct Output {
  uint64_t hash;
  uint64_t count;
};

constexpr uint64_t kOutputLimit = 1u << 20;  // beyond this the output "disk" is full

bool Read(void* input, unsigned char* buffer, size_t size, size_t* got) {
  Input* in = static_cast<Input*>(input);
  size_t n = in->size - in->pos;
  if (n > size) n = size;
  if (n > in->chunk) n = in->chunk;
  if (n) memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  *got = n;
  return true;
}

size_t Write(void* output, const unsigned char* buffer, size_t size) {
  Output* out = static_cast<Output*>(output);
  if (out->count + size > kOutputLimit) return 0;
  for (size_t i = 0; i < size; ++i) out->hash = (out->hash ^ buffer[i]) * 1099511628211ull;
  out->count += size;
  return size;
}

LzmaDecodeResult Decode(const unsigned char* data, size_t size, size_t chunk, Output* out) {
  Input in = {data, size, 0, chunk};
  *out = {14695981039346656037ull, 0};
  LzmaStreams streams = {Read, &in, Write, out};
  return DecodeLzmaStream(streams);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> container(data, data + size);
  if (size >= 5) {
    uint32_t dictionary = container[1] | (container[2] << 8) | (container[3] << 16) |
                          (static_cast<uint32_t>(container[4]) << 24);
    if (dictionary > (1u << 20)) {
      container[1] = container[2] = container[4] = 0;
      container[3] = 0x10;
    }
  }
  Output whole;
  LzmaDecodeResult status = Decode(container.data(), container.size(), SIZE_MAX, &whole);
  if (status < kLzmaDecodeOk || status > kLzmaDecodeWriteError) abort();
  if (size <= 256) {
    Output pieces;
    LzmaDecodeResult again = Decode(container.data(), container.size(), 3, &pieces);
    if (again != status || pieces.count != whole.count || pieces.hash != whole.hash) abort();
  }
  return 0;
}
