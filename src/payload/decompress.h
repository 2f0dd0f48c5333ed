#pragma once
// In-place decoding of a staged ".lzma" container.
#include <windows.h>

#include "base/failure.h"
#include "base/path_capacity.h"
#include "payload/digest_thread.h"
#include "payload/lzma_decode.h"
#include "payload/payload_digest.h"

// What one DecompressFileInPlace gave.
struct DecodeResult {
  bool decoded;
  // What the decode gave (kLzmaDecodeOk also when it failed before or after decoding), so that a
  // damaged container can be told from a full disk.
  LzmaDecodeResult decode;
  // The code of the call that failed, noted when it failed, and the path it worked on;
  // ERROR_SUCCESS when the failure is the container's own (see IsDamagedContainer), which has
  // no code.
  Failure failure;
  // With hashing: the digest of the decoded bytes, taken on their way to the file.
  DecodedDigest digest;
};

// Decodes the container at src into dst; when dst names src (A-Z compared without regard to
// case) the decoded content replaces src, through a temporary file made in tempFolder (the
// staging folder). With hashing, the decoded bytes are hashed on their way to the file (see
// digest_thread.h) and the result carries their digest. Paths longer than the program's path
// capacity are refused.
DecodeResult DecompressFileInPlace(const wchar_t* tempFolder, const wchar_t* src, const wchar_t* dst,
                                   DigestThread* hashing = nullptr);

// True for the results that say the container itself is not what the build wrote.
bool IsDamagedContainer(LzmaDecodeResult result);

// A new, empty file named "UAS....tmp" inside folder; its path is written to name, which is
// returned. Null when no name can be made (also for an empty folder).
const wchar_t* MakeTempFileName(const wchar_t* folder, wchar_t (&name)[kPathCapacity]);

// Decodes the container read from inFile into outFile: kLzmaDecodeOk on success, otherwise the
// kind of failure.
LzmaDecodeResult DecodeLzmaFile(HANDLE inFile, HANDLE outFile);
