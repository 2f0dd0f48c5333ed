#pragma once
// In-place decoding of a staged ".lzma" container.
#include <windows.h>

#include "payload/lzma_decode.h"
#include "payload/payload_digest.h"

// Decodes the container at src into dst; when dst names src (A-Z compared without regard to
// case) the decoded content replaces src. 1 on success, 0 on failure. With digest, the decoded
// bytes are hashed on their way to the file (see digest_thread.h) and *digest gets their digest.
int DecompressFileInPlace(const wchar_t* src, const wchar_t* dst, DecodedDigest* digest = nullptr);

// What the last DecompressFileInPlace call's decode gave (kLzmaDecodeOk also when it failed
// before or after decoding), so that a damaged container can be told from a full disk.
LzmaDecodeResult LastDecodeResult();

// The code of the call that failed the last DecompressFileInPlace, noted when it failed, and the
// path it worked on (valid until the next call); ERROR_SUCCESS when the failure is the
// container's own (see IsDamagedContainer), which has no code.
DWORD LastDecodeError();
const wchar_t* LastDecodePath();

// True for the results that say the container itself is not what the build wrote.
bool IsDamagedContainer(LzmaDecodeResult result);

// A new, empty file named "UAS....tmp" inside the staging folder; its path lives in a static
// buffer overwritten by the next call. Null when no name can be made.
const wchar_t* MakeTempFileName();

// Decodes the container read from inFile into outFile: kLzmaDecodeOk on success, otherwise the
// kind of failure.
LzmaDecodeResult DecodeLzmaFile(HANDLE inFile, HANDLE outFile);
