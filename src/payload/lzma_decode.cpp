// The container decode loop around the LZMA SDK decoder.
#include "payload/lzma_decode.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The SDK's Types.h pulls in <windows.h> on Windows; only this file sees it.
#include "LzmaDec.h"

namespace {

void* AllocDecoderMemory(void*, size_t size) { return malloc(size); }
void FreeDecoderMemory(void*, void* address) { free(address); }
ISzAlloc g_DecoderAlloc = {AllocDecoderMemory, FreeDecoderMemory};

constexpr uint64_t kSizeNotStored = UINT64_MAX;
constexpr unsigned char kMaxPropertiesByte = 9 * 5 * 5 - 1;

// Reads until size bytes have arrived or the input ends. False on a read error.
bool ReadFully(const LzmaStreams& streams, unsigned char* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    size_t part = 0;
    if (!streams.Read(streams.input, buffer + *got, size - *got, &part)) return false;
    if (part > size - *got) return false;  // a reader that claims more than asked is broken
    if (part == 0) break;
    *got += part;
  }
  return true;
}

LzmaDecodeResult RunPasses(const LzmaStreams& streams, CLzmaDec* decoder, uint64_t unpackedSize) {
  unsigned char input[kLzmaBlockSize];
  unsigned char output[kLzmaBlockSize];
  const bool sizeStored = unpackedSize != kSizeNotStored;
  uint64_t remaining = unpackedSize;
  size_t inputPos = 0;
  size_t inputLength = 0;

  for (;;) {
    if (inputPos == inputLength) {
      inputPos = 0;
      if (!ReadFully(streams, input, sizeof input, &inputLength)) return kLzmaDecodeReadError;
    }

    // Only a request that ends the stream is made in finish-at-end mode; exactly one full
    // block left is still an ordinary run.
    SizeT produced = sizeof output;
    ELzmaFinishMode mode = LZMA_FINISH_ANY;
    if (sizeStored && remaining < kLzmaBlockSize) {
      produced = static_cast<SizeT>(remaining);
      mode = LZMA_FINISH_END;
    }

    SizeT consumed = inputLength - inputPos;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    SRes res = LzmaDec_DecodeToBuf(decoder, output, &produced, input + inputPos, &consumed, mode, &status);
    inputPos += consumed;
    if (sizeStored) remaining -= produced;

    if (produced > 0 && streams.Write(streams.output, output, produced) != produced) {
      return kLzmaDecodeWriteError;
    }
    if (res != SZ_OK) return kLzmaDecodeCorrupt;
    if (sizeStored && remaining == 0) return kLzmaDecodeOk;
    if (consumed == 0 && produced == 0) {
      // No progress: the input is exhausted, or the stream has ended with its marker.
      return (!sizeStored && status == LZMA_STATUS_FINISHED_WITH_MARK) ? kLzmaDecodeOk : kLzmaDecodeCorrupt;
    }
  }
}

uint64_t StoredSizeOf(const unsigned char* header) {
  uint64_t unpackedSize = 0;
  for (int i = 7; i >= 0; --i) unpackedSize = (unpackedSize << 8) | header[LZMA_PROPS_SIZE + i];
  return unpackedSize;
}

}  // namespace

bool LzmaStoredSize(const unsigned char* container, size_t size, unsigned long long* unpackedSize) {
  if (size < kLzmaHeaderSize) return false;
  const uint64_t stored = StoredSizeOf(container);
  if (stored == kSizeNotStored) return false;
  *unpackedSize = stored;
  return true;
}

LzmaDecodeResult DecodeLzmaBuffer(const LzmaSource& source, unsigned char* out, size_t outSize,
                                  const LzmaProgress& progress) {
  const LzmaStreams reading = {source.Read, source.input, nullptr, nullptr};
  unsigned char header[kLzmaHeaderSize];
  size_t got = 0;
  if (!ReadFully(reading, header, sizeof header, &got)) return kLzmaDecodeReadError;
  if (got < sizeof header) return kLzmaDecodeEarlyEnd;
  if (header[0] > kMaxPropertiesByte) return kLzmaDecodeUnsupported;
  if (StoredSizeOf(header) != outSize) return kLzmaDecodeUnsupported;  // the caller's mistake
  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  SRes res = LzmaDec_AllocateProbs(&decoder, header, LZMA_PROPS_SIZE, &g_DecoderAlloc);
  if (res != SZ_OK) return res == SZ_ERROR_MEM ? kLzmaDecodeOutOfMemory : kLzmaDecodeUnsupported;
  unsigned char none = 0;  // a window for an empty output
  decoder.dic = outSize > 0 ? out : &none;
  decoder.dicBufSize = outSize;
  LzmaDec_Init(&decoder);

  // The same blocks as the stream's loop, so that a stream that goes on past its stored size is
  // judged alike: finish-at-end only for a request that ends the output.
  unsigned char input[kLzmaBlockSize];
  size_t inputPos = 0;
  size_t inputLength = 0;
  LzmaDecodeResult result = kLzmaDecodeCorrupt;
  for (;;) {
    if (inputPos == inputLength) {
      inputPos = 0;
      if (!ReadFully(reading, input, sizeof input, &inputLength)) {
        result = kLzmaDecodeReadError;
        break;
      }
    }
    const size_t remaining = outSize - decoder.dicPos;
    size_t wanted = kLzmaBlockSize;
    ELzmaFinishMode mode = LZMA_FINISH_ANY;
    if (remaining < kLzmaBlockSize) {
      wanted = remaining;
      mode = LZMA_FINISH_END;
    }
    const size_t start = decoder.dicPos;
    SizeT consumed = inputLength - inputPos;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    res = LzmaDec_DecodeToDic(&decoder, start + wanted, input + inputPos, &consumed, mode, &status);
    inputPos += consumed;
    const size_t produced = decoder.dicPos - start;
    if (produced > 0 && !progress.Produced(progress.context, decoder.dic + start, produced)) {
      result = kLzmaDecodeWriteError;
      break;
    }
    if (res != SZ_OK) break;
    if (decoder.dicPos == outSize) {
      result = kLzmaDecodeOk;
      break;
    }
    if (consumed == 0 && produced == 0) break;  // the input is exhausted
  }
  LzmaDec_FreeProbs(&decoder, &g_DecoderAlloc);
  return result;
}

namespace {

struct MemoryInput {
  const unsigned char* bytes;
  size_t left;
};

bool ReadMemory(void* input, unsigned char* buffer, size_t size, size_t* got) {
  MemoryInput* memory = static_cast<MemoryInput*>(input);
  *got = size < memory->left ? size : memory->left;
  if (*got > 0) memcpy(buffer, memory->bytes, *got);
  memory->bytes += *got;
  memory->left -= *got;
  return true;
}

}  // namespace

LzmaDecodeResult DecodeLzmaBuffer(const unsigned char* container, size_t size, unsigned char* out, size_t outSize,
                                  const LzmaProgress& progress) {
  MemoryInput memory = {container, size};
  return DecodeLzmaBuffer(LzmaSource{ReadMemory, &memory}, out, outSize, progress);
}

LzmaDecodeResult DecodeLzmaStream(const LzmaStreams& streams) {
  unsigned char header[kLzmaHeaderSize];
  size_t got = 0;
  if (!ReadFully(streams, header, sizeof header, &got)) return kLzmaDecodeReadError;
  if (got < sizeof header) return kLzmaDecodeEarlyEnd;

  const uint64_t unpackedSize = StoredSizeOf(header);

  if (header[0] > kMaxPropertiesByte) return kLzmaDecodeUnsupported;
  // The SDK raises a dictionary below 4096 bytes to 4096 and obtains window and model here.
  CLzmaDec decoder;
  LzmaDec_Construct(&decoder);
  SRes res = LzmaDec_Allocate(&decoder, header, LZMA_PROPS_SIZE, &g_DecoderAlloc);
  if (res != SZ_OK) {
    LzmaDec_Free(&decoder, &g_DecoderAlloc);
    return res == SZ_ERROR_MEM ? kLzmaDecodeOutOfMemory : kLzmaDecodeUnsupported;
  }
  LzmaDec_Init(&decoder);

  LzmaDecodeResult result = RunPasses(streams, &decoder, unpackedSize);
  LzmaDec_Free(&decoder, &g_DecoderAlloc);
  return result;
}
