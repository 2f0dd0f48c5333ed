// lzpack: writes the ".lzma" container that the setup program embeds.
//
//   lzpack <input file> <output file>
//
// Container: the LZMA properties (lc 3, lp 0, pb 2, 16 MiB dictionary: 5D 00 00 00 01), the
// unpacked size as 8 little-endian bytes, then the LZMA stream without an end marker, so the
// file ends exactly where the stream ends. Encoded at the encoder's strongest settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "whole_file.h"

extern "C" {
#include "LzmaEnc.h"
}

namespace {

void* AllocBlock(void*, size_t size) { return std::malloc(size); }
void FreeBlock(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {AllocBlock, FreeBlock};

constexpr unsigned kDictionarySize = 1u << 24;
constexpr unsigned char kExpectedProps[LZMA_PROPS_SIZE] = {0x5D, 0x00, 0x00, 0x00, 0x01};

bool ReadWhole(const char* path, std::vector<unsigned char>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lzpack <input> <output>\n");
    return 2;
  }
  std::vector<unsigned char> input;
  if (!ReadWhole(argv[1], &input)) {
    std::fprintf(stderr, "lzpack: cannot read %s\n", argv[1]);
    return 1;
  }

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 9;
  props.dictSize = kDictionarySize;  // no reduceSize: the header always states 16 MiB
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;
  props.fb = 273;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.mc = 1u << 30;
  props.numThreads = 1;

  const size_t headerSize = LZMA_PROPS_SIZE + 8;
  SizeT streamCapacity = input.size() + input.size() / 2 + 4096;
  std::vector<unsigned char> out(headerSize + streamCapacity);
  SizeT propsSize = LZMA_PROPS_SIZE;
  SizeT streamSize = streamCapacity;
  SRes res = LzmaEncode(out.data() + headerSize, &streamSize, input.data(), input.size(), &props,
                        out.data(), &propsSize, /*writeEndMark=*/0, nullptr, &g_alloc, &g_alloc);
  if (res != SZ_OK || propsSize != LZMA_PROPS_SIZE ||
      std::memcmp(out.data(), kExpectedProps, LZMA_PROPS_SIZE) != 0) {
    std::fprintf(stderr, "lzpack: encoding %s failed (%d)\n", argv[1], static_cast<int>(res));
    return 1;
  }
  unsigned long long size = input.size();
  for (int i = 0; i < 8; ++i) out[LZMA_PROPS_SIZE + i] = static_cast<unsigned char>(size >> (8 * i));
  out.resize(headerSize + streamSize);

  if (!WriteWhole(argv[2], out)) {
    std::fprintf(stderr, "lzpack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
