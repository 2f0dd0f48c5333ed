/*
 * Encodes data in one call behind space kept for the header, lets the encoder fill in the
 * properties, then adds the size field and trims the buffer to the stream's real length.
 */
#include "lzma_encode.h"

#include <stdlib.h>

extern "C" {
#include "LzmaEnc.h"
}

namespace {
void* AllocBlock(void*, size_t size) { return malloc(size); }
void FreeBlock(void*, void* address) { free(address); }
ISzAlloc g_alloc = {AllocBlock, FreeBlock};
}  // namespace

Bytes EncodeContainer(const Bytes& data, const EncodeOptions& options) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = options.dictionary;
  props.lc = static_cast<int>(options.lc);
  props.lp = static_cast<int>(options.lp);
  props.pb = static_cast<int>(options.pb);
  props.numThreads = 1;

  // Noise can grow when encoded, hence the extra half; the 4096 leaves room when data is empty.
  SizeT capacity = data.size() + data.size() / 2 + 4096;
  Bytes out(kLzmaHeaderSize + capacity);
  SizeT propsSize = LZMA_PROPS_SIZE;
  SizeT streamSize = capacity;
  SRes res = LzmaEncode(out.data() + kLzmaHeaderSize, &streamSize, data.data(), data.size(), &props,
                        out.data(), &propsSize, options.endMarker ? 1 : 0, nullptr, &g_alloc, &g_alloc);
  if (res != SZ_OK || propsSize != LZMA_PROPS_SIZE) return Bytes();
  out.resize(kLzmaHeaderSize + streamSize);
  // All ones means unknown size, so without an end marker such a stream has no end the decoder
  // accepts.
  PutUnpackedSize(&out, options.storeSize ? data.size() : UINT64_MAX);
  return out;
}
