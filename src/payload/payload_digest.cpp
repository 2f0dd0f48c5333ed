#include "payload/payload_digest.h"

#include <bcrypt.h>
#include <string.h>

#include "setup/dll_search.h"

namespace {

constexpr DWORD kReadBlock = 1048576;  // few large reads: the hashing itself is the cost

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

struct Cng {
  OpenAlgorithmFn open;
  CloseAlgorithmFn close;
  CreateHashFn create;
  HashDataFn data;
  FinishHashFn finish;
  DestroyHashFn destroy;
};

template <typename F> bool Bind(HMODULE module, const char* name, F* function) {
  *function = reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
  return *function != nullptr;
}

// Bound once from the system folder by full path; stays loaded for the run.
const Cng* BindCng() {
  static Cng cng;
  static bool tried = false;
  static bool bound = false;
  if (tried) return bound ? &cng : nullptr;
  tried = true;
  HMODULE module = LoadSystemLibrary(L"bcrypt.dll");
  bound = module && Bind(module, "BCryptOpenAlgorithmProvider", &cng.open) &&
          Bind(module, "BCryptCloseAlgorithmProvider", &cng.close) && Bind(module, "BCryptCreateHash", &cng.create) &&
          Bind(module, "BCryptHashData", &cng.data) && Bind(module, "BCryptFinishHash", &cng.finish) &&
          Bind(module, "BCryptDestroyHash", &cng.destroy);
  return bound ? &cng : nullptr;
}

bool HashHandle(const Cng& cng, HANDLE file, unsigned char* digest) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(cng.open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(cng.create(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  static unsigned char block[kReadBlock];  // staging runs on one thread
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, block, kReadBlock, &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    ok = BCRYPT_SUCCESS(cng.data(hash, block, got, 0));
  }
  ok = ok && BCRYPT_SUCCESS(cng.finish(hash, digest, kDigestSize, 0));
  if (hash) cng.destroy(hash);
  cng.close(algorithm, 0);
  return ok;
}

const void* ResourceBytes(HRSRC found) {
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  return loaded ? LockResource(loaded) : nullptr;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A number of up to five digits at p, followed by one blank; p is left after the blank.
bool ParseNumber(const char** p, const char* end, unsigned* value) {
  *value = 0;
  const char* digits = *p;
  while (*p < end && **p >= '0' && **p <= '9' && *p - digits < 5) {
    *value = *value * 10 + static_cast<unsigned>(**p - '0');
    ++*p;
  }
  if (*p == digits || *p == end || **p != ' ') return false;
  ++*p;
  return true;
}

struct DigestLine {
  unsigned row;       // the row's number in the payload list, from 0
  char name[128];     // its resource name as the resource directory keeps it (upper case)
  unsigned language;  // the variant's language
  unsigned char digest[kDigestSize];
};

// One line of the table, "<row> <NAME> <language> <64 hex digits>", starting at line and ending
// before end. False when it is not of that form.
bool ParseLine(const char* line, const char* end, DigestLine* out) {
  const char* p = line;
  if (!ParseNumber(&p, end, &out->row)) return false;
  size_t length = 0;
  while (p < end && *p != ' ') {
    if (length + 1 >= sizeof out->name) return false;
    out->name[length++] = *p++;
  }
  out->name[length] = '\0';
  if (length == 0 || p == end) return false;
  ++p;
  if (!ParseNumber(&p, end, &out->language)) return false;
  if (end - p != 2 * static_cast<ptrdiff_t>(kDigestSize)) return false;
  for (size_t i = 0; i < kDigestSize; ++i) {
    int high = HexValue(p[2 * i]);
    int low = HexValue(p[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out->digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// The resource name in the upper case the table keeps (ASCII names only).
bool SameName(const char* tableName, const wchar_t* resourceName) {
  for (; *tableName && *resourceName; ++tableName, ++resourceName) {
    wchar_t c = *resourceName;
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    if (c != static_cast<unsigned char>(*tableName)) return false;
  }
  return *tableName == '\0' && *resourceName == L'\0';
}

}  // namespace

bool HashFile(const wchar_t* path, unsigned char digest[kDigestSize]) {
  const Cng* cng = BindCng();
  if (!cng) return false;
  // The file was just decoded by this run into its own protected folder; shared for reading only,
  // so nothing can change it while it is hashed.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = HashHandle(*cng, file, digest);
  CloseHandle(file);
  return ok;
}

DigestCheck VerifyStagedFile(int row, const wchar_t* resourceName, const wchar_t* path) {
  HRSRC tableResource = FindResourceW(nullptr, L"PAYLOADDIGESTS", MAKEINTRESOURCEW(10));  // RT_RCDATA
  const char* table = static_cast<const char*>(ResourceBytes(tableResource));
  if (!table || row < 0) return kDigestDiffers;
  const char* tableEnd = table + SizeofResource(nullptr, tableResource);
  // The variant staging wrote is the one the ordinary lookup picks; its bytes are told from the
  // row's other variants by address.
  const void* picked = ResourceBytes(FindResourceW(nullptr, resourceName, L"MODULE"));
  if (!picked) return kDigestDiffers;

  unsigned char actual[kDigestSize];
  bool hashed = false;
  int bound = 0;  // the row's languages whose resource is the staged variant
  for (const char* line = table; line < tableEnd;) {
    const char* end = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(tableEnd - line)));
    if (!end) end = tableEnd;
    DigestLine recorded;
    if (ParseLine(line, end, &recorded) && recorded.row == static_cast<unsigned>(row) &&
        SameName(recorded.name, resourceName)) {
      const void* variant =
          ResourceBytes(FindResourceExW(nullptr, L"MODULE", resourceName, static_cast<WORD>(recorded.language)));
      // A variant the build made that is gone: the lookup may have fallen back to another language.
      if (!variant) return kDigestDiffers;
      if (variant == picked) {
        if (!hashed && !HashFile(path, actual)) return kDigestUnavailable;
        hashed = true;
        if (memcmp(recorded.digest, actual, kDigestSize) != 0) return kDigestDiffers;
        ++bound;
      }
    }
    line = end + 1;
  }
  return bound > 0 ? kDigestMatches : kDigestDiffers;
}
