#pragma once
// The ".lzma" container decode loop, free of the platform: it reads the container through one
// callback and hands the decoded bytes to another, so the same loop serves the staged files
// (ReadFile/WriteFile) and the native tests and fuzzer (memory).
#include <stddef.h>

// Results of a decode: kLzmaDecodeOk (0) is success, every failure kind has its own value.
enum LzmaDecodeResult : int {
  kLzmaDecodeOk = 0,
  kLzmaDecodeReadError = 1,    // the input reported an error
  kLzmaDecodeEarlyEnd = 2,     // the input ended inside the 13-byte header
  kLzmaDecodeUnsupported = 3,  // properties byte 225 or more
  kLzmaDecodeOutOfMemory = 4,  // the decoder's window and model could not be had
  kLzmaDecodeCorrupt = 5,      // bad data, early end, or an end marker where none fits
  kLzmaDecodeWriteError = 6,   // the output stored fewer bytes than were produced
};

constexpr size_t kLzmaHeaderSize = 13;
constexpr size_t kLzmaBlockSize = 65536;

struct LzmaStreams {
  // Reads up to size bytes into buffer and sets *got (0 = end of input); false on an error.
  bool (*Read)(void* input, unsigned char* buffer, size_t size, size_t* got);
  void* input;
  // Writes size bytes and returns how many were stored; fewer means the write failed.
  size_t (*Write)(void* output, const unsigned char* buffer, size_t size);
  void* output;
};

// Decodes one container from streams.input to streams.output in 65,536-byte blocks.
// Nothing is read once the stored size has been produced.
LzmaDecodeResult DecodeLzmaStream(const LzmaStreams& streams);

// The size a container in memory states for its decoded bytes; false when its header is cut
// short or states none (the stream then ends with its marker).
bool LzmaStoredSize(const unsigned char* container, size_t size, unsigned long long* unpackedSize);

// Told of each run of bytes a buffer decode has just produced, in order; false stops the decode.
struct LzmaProgress {
  bool (*Produced)(void* context, const unsigned char* bytes, size_t size);
  void* context;
};

// A container read from its first byte, as LzmaStreams reads one.
struct LzmaSource {
  bool (*Read)(void* input, unsigned char* buffer, size_t size, size_t* got);
  void* input;
};

// Decodes the container that source reads, whose stored size is outSize (see LzmaStoredSize),
// straight into out, reading it a block at a time: the output is the decoder's window, so no
// window of its own is allocated, and no more than a block of the container is held at once.
// The result is the one DecodeLzmaStream gives for the same container, block for block;
// a progress that stops the decode gives kLzmaDecodeWriteError.
LzmaDecodeResult DecodeLzmaBuffer(const LzmaSource& source, unsigned char* out, size_t outSize,
                                  const LzmaProgress& progress);

// The same for a container held in memory, of size bytes.
LzmaDecodeResult DecodeLzmaBuffer(const unsigned char* container, size_t size, unsigned char* out, size_t outSize,
                                  const LzmaProgress& progress);
