#include "payload/image_decode.h"

#include <process.h>

#include "payload/payload_table.h"

namespace {

// Decoded sizes above this are staged through the disk as the other rows are.
constexpr unsigned long long kLargestInMemory = 256ull * 1024 * 1024;

struct Container {
  const unsigned char* bytes;
  DWORD size;
};

// The row's resource as the image holds it; false when it cannot be had (staging then meets the
// same failure through the disk, and names it).
bool FindContainer(const PayloadEntry& row, Container* container) {
  HRSRC found = FindResourceW(nullptr, row.resourceName, L"MODULE");
  container->size = found ? SizeofResource(nullptr, found) : 0;
  HGLOBAL loaded = container->size > 0 ? LoadResource(nullptr, found) : nullptr;
  container->bytes = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
  return container->bytes != nullptr;
}

// The row with the largest container, -1 without any.
int LargestRow() {
  int largest = -1;
  DWORD largestSize = 0;
  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    HRSRC found = FindResourceW(nullptr, row->resourceName, L"MODULE");
    DWORD size = found ? SizeofResource(nullptr, found) : 0;
    if (size > largestSize) {
      largest = static_cast<int>(row - g_PayloadTable);
      largestSize = size;
    }
  }
  return largest;
}

struct Hashed {
  ImageDecode* decode;
  DigestThread* hashing;
};

// Each decoded run on to the hashing thread, in pieces it takes; false once the owner asks to stop.
bool HashProduced(void* context, const unsigned char* bytes, size_t size) {
  Hashed* hashed = static_cast<Hashed*>(context);
  AddToFileDigest(hashed->hashing, bytes, size);
  return InterlockedCompareExchange(&hashed->decode->stop, 0, 0) == 0;
}

unsigned __stdcall DecodeThread(void* work) {
  ImageDecode* decode = static_cast<ImageDecode*>(work);
  DigestThread hashing = {};
  StartDigestThread(&hashing);
  BeginFileDigest(&hashing);
  Hashed hashed = {decode, &hashing};
  decode->decode = DecodeLzmaBuffer(decode->container, decode->containerSize, decode->bytes, decode->size, {HashProduced, &hashed});
  EndFileDigest(&hashing, &decode->digest);
  StopDigestThread(&hashing);
  return 0;
}

}  // namespace

void StartImageDecode(ImageDecode* decode) {
  *decode = ImageDecode();
  decode->row = -1;
  decode->decode = kLzmaDecodeOk;
  const int row = LargestRow();
  Container container = {};
  unsigned long long stored = 0;
  if (row < 0 || !FindContainer(g_PayloadTable[row], &container) ||
      !LzmaStoredSize(container.bytes, container.size, &stored) || stored > kLargestInMemory) {
    return;
  }
  decode->container = container.bytes;
  decode->containerSize = container.size;
  decode->size = static_cast<size_t>(stored);
  // Reserved and committed at once, but only the pages the decode reaches are ever touched.
  decode->bytes = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, decode->size > 0 ? decode->size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!decode->bytes) return;
  decode->row = row;
  decode->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, DecodeThread, decode, 0, nullptr));
  if (!decode->thread) {
    VirtualFree(decode->bytes, 0, MEM_RELEASE);
    decode->bytes = nullptr;
    decode->row = -1;
  }
}

void FinishImageDecode(ImageDecode* decode) {
  if (!decode->thread) return;
  WaitForSingleObject(decode->thread, INFINITE);
  CloseHandle(decode->thread);
  decode->thread = nullptr;
}

void ReleaseImageDecode(ImageDecode* decode) {
  InterlockedExchange(&decode->stop, 1);
  FinishImageDecode(decode);
  if (decode->bytes) VirtualFree(decode->bytes, 0, MEM_RELEASE);
  decode->bytes = nullptr;
  decode->row = -1;
}
