// In-place decoding of a staged container: decoded into a temporary file in the staging
// folder, which is then copied over the container.
#include "payload/decompress.h"

#include <wchar.h>

#include "base/bounded.h"
#include "payload/digest_thread.h"
#include "payload/lzma_decode.h"

namespace {

// The largest count handed to one ReadFile or WriteFile call.
constexpr size_t kMaxPlatformRequest = 4194304;

// Notes the code of the call that failed the moment it fails, before any clean-up call. Every
// path given fits: the caller's are checked on entry, the temporary file's is made to fit.
DecodeResult& Failed(DecodeResult& result, const wchar_t* path, DWORD error) {
  Fail(&result.failure, path, error);
  return result;
}

DWORD PlatformRequest(size_t left) {
  return static_cast<DWORD>(left < kMaxPlatformRequest ? left : kMaxPlatformRequest);
}

// One side of a decode: the file, where the code of a failed call goes, and for the output
// whether what it stores is hashed on the way.
struct DecodeFile {
  HANDLE file;
  DWORD* error;
  DigestThread* hashing;
};

// Reads until size bytes have arrived, a read returns none (end of file) or a read fails.
bool ReadFileBlock(void* input, unsigned char* buffer, size_t size, size_t* got) {
  const DecodeFile* in = static_cast<const DecodeFile*>(input);
  *got = 0;
  while (*got < size) {
    DWORD part = 0;
    if (!ReadFile(in->file, buffer + *got, PlatformRequest(size - *got), &part, nullptr)) {
      *in->error = GetLastError();
      return false;
    }
    if (part == 0) break;
    *got += part;
  }
  return true;
}

// Writes until all bytes are stored, a write stores none or a write fails; returns the count.
size_t WriteFileBlock(void* output, const unsigned char* buffer, size_t size) {
  const DecodeFile* out = static_cast<const DecodeFile*>(output);
  size_t written = 0;
  while (written < size) {
    DWORD part = 0;
    if (!WriteFile(out->file, buffer + written, PlatformRequest(size - written), &part, nullptr)) {
      *out->error = GetLastError();
      break;
    }
    if (part == 0) {
      *out->error = ERROR_DISK_FULL;  // a short write that reports no error of its own
      break;
    }
    written += part;
  }
  if (out->hashing) AddToFileDigest(out->hashing, buffer, written);  // exactly the bytes the file now holds
  return written;
}

// Waits for the digest, keeping the error of the step before it for the caller's report.
void EndDigest(DigestThread* hashing, DecodedDigest* digest) {
  if (!hashing) return;
  DWORD error = GetLastError();
  EndFileDigest(hashing, digest);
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

bool Fits(const wchar_t* path) { return wcsnlen(path, kPathCapacity) < kPathCapacity; }

}  // namespace

bool IsDamagedContainer(LzmaDecodeResult result) {
  return result == kLzmaDecodeEarlyEnd || result == kLzmaDecodeUnsupported || result == kLzmaDecodeCorrupt;
}

const wchar_t* MakeTempFileName(const wchar_t* folder, wchar_t (&name)[kPathCapacity]) {
  // Inside the staging folder, which only this run and the administrators can write, rather
  // than the user's shared temporary folder.
  if (!folder || folder[0] == L'\0') return nullptr;
  if (!GetTempFileNameW(folder, L"UAS", 0, name)) return nullptr;
  return name;
}

LzmaDecodeResult DecodeLzmaFile(HANDLE inFile, HANDLE outFile) {
  DWORD unused = ERROR_SUCCESS;
  DecodeFile in = {inFile, &unused, nullptr};
  DecodeFile out = {outFile, &unused, nullptr};
  LzmaStreams streams = {ReadFileBlock, &in, WriteFileBlock, &out};
  return DecodeLzmaStream(streams);
}

DecodeResult DecompressFileInPlace(const wchar_t* tempFolder, const wchar_t* src, const wchar_t* dst,
                                   DigestThread* hashing) {
  DecodeResult result = {};
  result.decode = kLzmaDecodeOk;
  result.failure.error = ERROR_SUCCESS;
  const bool inPlace = _wcsicmp(src, dst) == 0;
  if (!Fits(src)) return Failed(result, src, ERROR_FILENAME_EXCED_RANGE);
  if (!Fits(dst)) return Failed(result, dst, ERROR_FILENAME_EXCED_RANGE);
  if (inPlace && tempFolder && !Fits(tempFolder)) return Failed(result, tempFolder, ERROR_FILENAME_EXCED_RANGE);
  BoundedCopy(result.failure.path, src);

  wchar_t tempName[kPathCapacity];
  const wchar_t* outPath = inPlace ? MakeTempFileName(tempFolder, tempName) : dst;
  if (!outPath) return Failed(result, inPlace ? tempFolder : L"", inPlace ? GetLastError() : ERROR_INVALID_PARAMETER);
  // The temporary file exists from here on; every path below removes it.
  const wchar_t* tempFile = inPlace ? outPath : nullptr;

  HANDLE in = OpenInput(src);
  if (in == INVALID_HANDLE_VALUE) {
    Failed(result, src, GetLastError());
    if (tempFile) DeleteFileW(tempFile);
    return result;
  }
  HANDLE out = OpenOutput(outPath);
  if (out == INVALID_HANDLE_VALUE) {
    Failed(result, outPath, GetLastError());
    CloseHandle(in);
    if (tempFile) DeleteFileW(tempFile);
    return result;
  }

  if (hashing) BeginFileDigest(hashing);
  DecodeFile input = {in, &result.failure.error, nullptr};
  DecodeFile output = {out, &result.failure.error, hashing};
  LzmaStreams streams = {ReadFileBlock, &input, WriteFileBlock, &output};
  result.decode = DecodeLzmaStream(streams);
  const bool decoded = result.decode == kLzmaDecodeOk;
  // A write that failed names the output; anything else, the container read.
  if (result.decode == kLzmaDecodeWriteError) BoundedCopy(result.failure.path, outPath);
  if (result.decode == kLzmaDecodeOutOfMemory) result.failure.error = ERROR_NOT_ENOUGH_MEMORY;
  CloseHandle(out);
  if (!decoded) DeleteFileW(outPath);
  CloseHandle(in);
  // The digest is ended on every path, so that the next one starts afresh; the hashing of the
  // last blocks overlaps the copy back.
  if (!decoded || !inPlace) {
    EndDigest(hashing, &result.digest);
    result.decoded = decoded;
    return result;
  }

  BOOL copied = CopyFileW(tempFile, src, FALSE);
  if (!copied) Failed(result, src, GetLastError());
  DeleteFileW(tempFile);
  EndDigest(hashing, &result.digest);
  result.decoded = copied != 0;
  return result;
}
