// In-place decoding of a staged container: decoded into a temporary file in the staging
// folder, which is then copied over the container.
#include "payload/decompress.h"

#include <wchar.h>

#include "payload/digest_thread.h"
#include "payload/lzma_decode.h"
#include "payload/staging.h"

namespace {

// The largest count handed to one ReadFile or WriteFile call.
constexpr size_t kMaxPlatformRequest = 4194304;

wchar_t g_TempFileName[kPathCapacity];
LzmaDecodeResult g_LastDecodeResult = kLzmaDecodeOk;
DWORD g_LastDecodeError = ERROR_SUCCESS;
const wchar_t* g_LastDecodePath = L"";

// Notes the code of the call that failed the moment it fails, before any clean-up call.
int Failed(const wchar_t* path, DWORD error) {
  g_LastDecodeError = error;
  g_LastDecodePath = path;
  return 0;
}

DWORD PlatformRequest(size_t left) {
  return static_cast<DWORD>(left < kMaxPlatformRequest ? left : kMaxPlatformRequest);
}

// Reads until size bytes have arrived, a read returns none (end of file) or a read fails.
bool ReadFileBlock(void* file, unsigned char* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    DWORD part = 0;
    if (!ReadFile(static_cast<HANDLE>(file), buffer + *got, PlatformRequest(size - *got), &part, nullptr)) {
      g_LastDecodeError = GetLastError();
      return false;
    }
    if (part == 0) break;
    *got += part;
  }
  return true;
}

// Writes until all bytes are stored, a write stores none or a write fails; returns the count.
size_t WriteFileBlock(void* file, const unsigned char* buffer, size_t size) {
  size_t written = 0;
  while (written < size) {
    DWORD part = 0;
    if (!WriteFile(static_cast<HANDLE>(file), buffer + written, PlatformRequest(size - written), &part, nullptr)) {
      g_LastDecodeError = GetLastError();
      break;
    }
    if (part == 0) {
      g_LastDecodeError = ERROR_DISK_FULL;  // a short write that reports no error of its own
      break;
    }
    written += part;
  }
  return written;
}

// The decode's output: the file, and whether what it stores is hashed on the way.
struct DecodeOutput {
  HANDLE file;
  bool hashed;
};

size_t WriteDecodedBlock(void* output, const unsigned char* buffer, size_t size) {
  const DecodeOutput* out = static_cast<const DecodeOutput*>(output);
  size_t written = WriteFileBlock(out->file, buffer, size);
  if (out->hashed) AddToFileDigest(buffer, written);  // exactly the bytes the file now holds
  return written;
}

// Waits for the digest, keeping the error of the step before it for the caller's report.
void EndDigest(DecodedDigest* digest) {
  if (!digest) return;
  DWORD error = GetLastError();
  EndFileDigest(digest);
  SetLastError(error);
}

HANDLE OpenInput(const wchar_t* path) {
  // Read-only sharing: while the container is open nobody, this process included, can open it
  // for writing, so an output path that names it in another form is refused.
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenOutput(const wchar_t* path) {
  if (!path) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

LzmaDecodeResult LastDecodeResult() { return g_LastDecodeResult; }

DWORD LastDecodeError() { return g_LastDecodeError; }

const wchar_t* LastDecodePath() { return g_LastDecodePath; }

bool IsDamagedContainer(LzmaDecodeResult result) {
  return result == kLzmaDecodeEarlyEnd || result == kLzmaDecodeUnsupported || result == kLzmaDecodeCorrupt;
}

const wchar_t* MakeTempFileName() {
  // Inside the staging folder, which only this run and the administrators can write, rather
  // than the user's shared temporary folder.
  if (g_StagingFolder[0] == L'\0') return nullptr;
  if (!GetTempFileNameW(g_StagingFolder, L"UAS", 0, g_TempFileName)) return nullptr;
  return g_TempFileName;
}

LzmaDecodeResult DecodeLzmaFile(HANDLE inFile, HANDLE outFile) {
  LzmaStreams streams = {ReadFileBlock, inFile, WriteFileBlock, outFile};
  return DecodeLzmaStream(streams);
}

int DecompressFileInPlace(const wchar_t* src, const wchar_t* dst, DecodedDigest* digest) {
  g_LastDecodeResult = kLzmaDecodeOk;
  g_LastDecodeError = ERROR_SUCCESS;
  g_LastDecodePath = src;
  const bool inPlace = _wcsicmp(src, dst) == 0;
  const wchar_t* outPath = inPlace ? MakeTempFileName() : dst;
  if (!outPath) return Failed(inPlace ? g_StagingFolder : L"", inPlace ? GetLastError() : ERROR_INVALID_PARAMETER);
  // The temporary file exists from here on; every path below removes it.
  const wchar_t* tempFile = inPlace ? outPath : nullptr;

  HANDLE in = OpenInput(src);
  if (in == INVALID_HANDLE_VALUE) {
    Failed(src, GetLastError());
    if (tempFile) DeleteFileW(tempFile);
    return 0;
  }
  HANDLE out = OpenOutput(outPath);
  if (out == INVALID_HANDLE_VALUE) {
    Failed(outPath, GetLastError());
    CloseHandle(in);
    if (tempFile) DeleteFileW(tempFile);
    return 0;
  }

  if (digest) BeginFileDigest();
  DecodeOutput output = {out, digest != nullptr};
  LzmaStreams streams = {ReadFileBlock, in, WriteDecodedBlock, &output};
  g_LastDecodeResult = DecodeLzmaStream(streams);
  const bool decoded = g_LastDecodeResult == kLzmaDecodeOk;
  // A write that failed names the output; anything else, the container read.
  if (g_LastDecodeResult == kLzmaDecodeWriteError) g_LastDecodePath = outPath;
  if (g_LastDecodeResult == kLzmaDecodeOutOfMemory) g_LastDecodeError = ERROR_NOT_ENOUGH_MEMORY;
  CloseHandle(out);
  if (!decoded) DeleteFileW(outPath);
  CloseHandle(in);
  // The digest is ended on every path, so that the next one starts afresh; the hashing of the
  // last blocks overlaps the copy back.
  if (!decoded || !inPlace) {
    EndDigest(digest);
    return decoded ? 1 : 0;
  }

  BOOL copied = CopyFileW(tempFile, src, FALSE);
  if (!copied) Failed(src, GetLastError());
  DeleteFileW(tempFile);
  EndDigest(digest);
  return copied ? 1 : 0;
}
