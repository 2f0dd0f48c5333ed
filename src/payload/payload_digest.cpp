#include "payload/payload_digest.h"

#include <bcrypt.h>
#include <string.h>

#include "base/dll_search.h"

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

// Bound once from the system folder by full path, by whichever thread hashes first; stays loaded
// for the run.
Cng g_Cng;
bool g_CngBound = false;
DWORD g_CngError = ERROR_SUCCESS;  // why binding failed, for every later caller
INIT_ONCE g_CngOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK BindCngOnce(INIT_ONCE*, void*, void**) {
  HMODULE module = LoadSystemLibrary(L"bcrypt.dll");
  g_CngBound = module && Bind(module, "BCryptOpenAlgorithmProvider", &g_Cng.open) &&
               Bind(module, "BCryptCloseAlgorithmProvider", &g_Cng.close) &&
               Bind(module, "BCryptCreateHash", &g_Cng.create) && Bind(module, "BCryptHashData", &g_Cng.data) &&
               Bind(module, "BCryptFinishHash", &g_Cng.finish) && Bind(module, "BCryptDestroyHash", &g_Cng.destroy);
  if (!g_CngBound) g_CngError = GetLastError();
  return TRUE;
}

const Cng* BindCng() {
  InitOnceExecuteOnce(&g_CngOnce, BindCngOnce, nullptr, nullptr);
  if (!g_CngBound) SetLastError(g_CngError);
  return g_CngBound ? &g_Cng : nullptr;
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

bool BindPlatformHashing() { return BindCng() != nullptr; }

bool Sha256Begin(Sha256* state) {
  state->algorithm = nullptr;
  state->hash = nullptr;
  const Cng* cng = BindCng();
  if (!cng) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(cng->open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  state->algorithm = algorithm;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(cng->create(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) return false;
  state->hash = hash;
  return true;
}

bool Sha256Add(Sha256* state, const unsigned char* bytes, size_t size) {
  if (!state->hash) return false;
  while (size > 0) {
    ULONG piece = static_cast<ULONG>(size < kReadBlock ? size : kReadBlock);
    if (!BCRYPT_SUCCESS(g_Cng.data(state->hash, const_cast<PUCHAR>(bytes), piece, 0))) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

bool Sha256Finish(Sha256* state, unsigned char digest[kDigestSize]) {
  bool ok = state->hash && BCRYPT_SUCCESS(g_Cng.finish(state->hash, digest, kDigestSize, 0));
  if (state->hash) g_Cng.destroy(state->hash);
  if (state->algorithm) g_Cng.close(state->algorithm, 0);
  state->hash = nullptr;
  state->algorithm = nullptr;
  return ok;
}

bool HashFile(const wchar_t* path, unsigned char digest[kDigestSize]) {
  if (!BindCng()) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  Sha256 state;
  bool ok = Sha256Begin(&state);
  static unsigned char block[kReadBlock];  // one caller at a time: the tests and the benchmark
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, block, kReadBlock, &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    ok = Sha256Add(&state, block, got);
  }
  ok = Sha256Finish(&state, digest) && ok;
  CloseHandle(file);
  return ok;
}

DigestCheck CheckDecodedDigest(int row, const wchar_t* resourceName, const DecodedDigest& decoded) {
  HRSRC tableResource = FindResourceW(nullptr, L"PAYLOADDIGESTS", MAKEINTRESOURCEW(10));  // RT_RCDATA
  const char* table = static_cast<const char*>(ResourceBytes(tableResource));
  if (!table || row < 0) return kDigestDiffers;
  const char* tableEnd = table + SizeofResource(nullptr, tableResource);
  // The variant staging wrote is the one the ordinary lookup picks; its bytes are told from the
  // row's other variants by address.
  const void* picked = ResourceBytes(FindResourceW(nullptr, resourceName, L"MODULE"));
  if (!picked) return kDigestDiffers;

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
        if (!decoded.computed) return kDigestUnavailable;
        if (memcmp(recorded.digest, decoded.bytes, kDigestSize) != 0) return kDigestDiffers;
        ++bound;
      }
    }
    line = end + 1;
  }
  return bound > 0 ? kDigestMatches : kDigestDiffers;
}
