#pragma once
// In-place decoding of a staged ".lzma" container.
#include <windows.h>

#include "payload/lzma_decode.h"

// Decodes the container at src into dst; when dst names src (A-Z compared without regard to
// case) the decoded content replaces src. 1 on success, 0 on failure.
int DecompressFileInPlace(const wchar_t* src, const wchar_t* dst);

// A new, empty file named "UAS....tmp" inside the staging folder; its path lives in a static
// buffer overwritten by the next call. Null when no name can be made.
const wchar_t* MakeTempFileName();

// Decodes the container read from inFile into outFile: kLzmaDecodeOk on success, otherwise the
// kind of failure.
LzmaDecodeResult DecodeLzmaFile(HANDLE inFile, HANDLE outFile);
