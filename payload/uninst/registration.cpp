/*
 * Ties an uninstall request to the machine's own registry entry. The request is first compared
 * with built-in constants, so a foreign key name or code is refused before the registry is read;
 * only then are the stored title and folder matched. Reading, deleting and describing build on the
 * same root and key name, and so mean the same entry. Nothing is kept between calls: the result
 * travels in the caller's Registration.
 */
#include "registration.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "identity/install_folder.h"
#include "identity/product_identity.h"

namespace {

bool EntryPath(const wchar_t* keyName, wchar_t* path, size_t capacity) {
  return JoinPath(path, capacity, kUninstallRoot, keyName);
}

// A REG_SZ value, NUL-terminated whatever the registry stored.
bool ReadText(HKEY key, const wchar_t* name, wchar_t* text, size_t capacity) {
  DWORD type = 0;
  // One character is held back for the terminator added below. With a capacity of 64 the query may
  // fill 126 bytes: 62 characters stored with their NUL fit, 63 with theirs need 128 and the read
  // fails.
  DWORD bytes = static_cast<DWORD>((capacity - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  // The query has set bytes to the size it stored, so 126 gives index 63, the last one. An empty
  // value counts as missing.
  text[bytes / sizeof(wchar_t)] = L'\0';
  return text[0] != L'\0';
}

// The long form of a full path without a trailing separator; the path itself when it does not
// exist.
bool CanonicalFolder(const wchar_t* folder, wchar_t* out, size_t capacity) {
  DWORD length = GetLongPathNameW(folder, out, static_cast<DWORD>(capacity));
  // A result of at least capacity is the size needed, not a length written, so out is unusable
  // then, as after 0.
  if (length == 0 || length >= capacity) {
    if (!BoundedCopy(out, capacity, folder)) return false;
  }
  PathRemoveBackslashW(out);
  return true;
}

}  // namespace

bool ReadRegistration(const wchar_t* keyName, Registration* registration) {
  wchar_t path[512];
  if (!EntryPath(keyName, path, 512)) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  bool ok = ReadText(key, L"InstallLocation", registration->installFolder, kLongPathCapacity) &&
            ReadText(key, L"DisplayName", registration->displayName, 64);
  RegCloseKey(key);
  return ok;
}

LONG DeleteRegistration(const wchar_t* keyName) {
  wchar_t path[512];
  if (!EntryPath(keyName, path, 512)) return ERROR_INVALID_PARAMETER;
  // A key that still has subkeys is not deleted; that error reaches the caller.
  LONG rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

bool DescribeRegistration(const wchar_t* keyName, wchar_t* text, size_t capacity) {
  return BoundedFormat(text, capacity, L"HKEY_LOCAL_MACHINE\\%s\\%s", kUninstallRoot, keyName);
}

bool SameFolder(const wchar_t* a, const wchar_t* b) {
  wchar_t left[kLongPathCapacity];
  wchar_t right[kLongPathCapacity];
  // A path that does not fit counts as a different folder.
  if (!CanonicalFolder(a, left, kLongPathCapacity) || !CanonicalFolder(b, right, kLongPathCapacity)) return false;
  return CompareStringOrdinal(left, -1, right, -1, TRUE) == CSTR_EQUAL;
}

// The first mismatch decides the answer, and an unreadable entry, even one lacking only its title,
// is reported as a folder mismatch. After a refusal installFolder may still hold the registry's
// text, so use it only after kTrusted.
RegistrationCheck CheckRegistration(const UninstallRequest& request, Registration* registration) {
  if (wcscmp(request.keyName, kUninstallKeyName) != 0 || wcscmp(request.code, kUninstallCode) != 0) {
    return RegistrationCheck::kNotTheProductsKey;
  }
  if (!ReadRegistration(request.keyName, registration)) return RegistrationCheck::kNotTheProductsFolder;
  if (wcscmp(registration->displayName, request.title) != 0) return RegistrationCheck::kNotTheRegisteredTitle;
  wchar_t expected[kLongPathCapacity];
  Failure unused;  // no folder to compare with: the entry cannot be this machine's product
  if (!ProductInstallFolder(expected, kLongPathCapacity, &unused) || !SameFolder(registration->installFolder, expected)) {
    return RegistrationCheck::kNotTheProductsFolder;
  }
  // From here on the folder is the one composed here, never the registry's text.
  if (!BoundedCopy(registration->installFolder, kLongPathCapacity, expected)) return RegistrationCheck::kNotTheProductsFolder;
  return RegistrationCheck::kTrusted;
}

bool VerifyRegistration(const UninstallRequest& request, Registration* registration) {
  return CheckRegistration(request, registration) == RegistrationCheck::kTrusted;
}
