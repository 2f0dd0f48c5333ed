#include "payload/image_decode.h"

#include <process.h>

#include "base/module_path.h"
#include "base/path_capacity.h"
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

// Where bytes of the program's image lie in its file, by the header of the section that holds them.
bool FileOffsetOf(const unsigned char* bytes, DWORD size, DWORD* offset) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  if (!base || bytes < base) return false;
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const DWORD rva = static_cast<DWORD>(bytes - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (rva < section->VirtualAddress) continue;
    const DWORD inside = rva - section->VirtualAddress;
    if (inside <= section->SizeOfRawData && size <= section->SizeOfRawData - inside) {
      *offset = section->PointerToRawData + inside;
      return true;
    }
  }
  return false;
}

// The container read from the program's file a block at a time rather than from the image, so
// that the image's pages it lies in never join the working set. What is read is judged by the
// row's digest as the image's bytes would be.
struct ImageFile {
  HANDLE file;
  DWORD left;  // what is still to be read of the container
};

bool ReadImageFile(void* input, unsigned char* buffer, size_t size, size_t* got) {
  ImageFile* image = static_cast<ImageFile*>(input);
  const DWORD wanted = static_cast<DWORD>(size < image->left ? size : image->left);
  DWORD read = 0;
  if (wanted > 0 && !ReadFile(image->file, buffer, wanted, &read, nullptr)) return false;
  image->left -= read;
  *got = read;
  return true;
}

// The program's file opened at the container; false when it cannot be (the image serves then).
bool OpenImageFile(const ImageDecode& decode, ImageFile* image) {
  DWORD offset = 0;
  wchar_t path[kLongPathCapacity];
  if (!FileOffsetOf(decode.container, decode.containerSize, &offset) || !OwnModulePath(path, kLongPathCapacity)) {
    return false;
  }
  image->file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (image->file == INVALID_HANDLE_VALUE) return false;
  image->left = decode.containerSize;
  LARGE_INTEGER first;
  first.QuadPart = offset;
  if (SetFilePointerEx(image->file, first, nullptr, FILE_BEGIN)) return true;
  CloseHandle(image->file);
  return false;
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
  const LzmaProgress progress = {HashProduced, &hashed};
  ImageFile file = {};
  if (OpenImageFile(*decode, &file)) {
    decode->decode = DecodeLzmaBuffer(LzmaSource{ReadImageFile, &file}, decode->bytes, decode->size, progress);
    CloseHandle(file.file);
  } else {
    decode->decode = DecodeLzmaBuffer(decode->container, decode->containerSize, decode->bytes, decode->size, progress);
  }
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
