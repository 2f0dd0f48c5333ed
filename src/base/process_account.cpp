/*
 * Answers questions about the process's access token. The two account queries share ReadTokenUser,
 * which fills a buffer on their own stack; the elevation check opens the token itself and passes
 * it to the overload that takes a handle. Each token opened here is closed before its function
 * returns, and nothing is cached.
 */
#include "base/process_account.h"

#include <sddl.h>

#include "base/bounded.h"

namespace {

// The token's user: its SID, in buffer. False when the token or its user cannot be read.
bool ReadTokenUser(BYTE* buffer, DWORD capacity) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  BOOL read = GetTokenInformation(token, TokenUser, buffer, capacity, &needed);
  CloseHandle(token);
  return read != FALSE;
}

// The SID lies in the same buffer behind the TOKEN_USER, and User.Sid points into it: room for the
// longest SID spares a sizing call, but the buffer must outlive the pointer.
constexpr DWORD kTokenUserCapacity = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;

}  // namespace

bool TokenUserIsLocalSystem() {
  alignas(TOKEN_USER) BYTE buffer[kTokenUserCapacity];
  if (!ReadTokenUser(buffer, sizeof buffer)) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return IsWellKnownSid(user, WinLocalSystemSid) != FALSE;
}

bool DescribeTokenUser(wchar_t* text, size_t capacity) {
  alignas(TOKEN_USER) BYTE buffer[kTokenUserCapacity];
  if (!ReadTokenUser(buffer, sizeof buffer)) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  wchar_t* sidText = nullptr;
  if (!ConvertSidToStringSidW(user, &sidText)) return false;
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use;
  bool fits;
  if (LookupAccountSidW(nullptr, user, name, &nameLength, domain, &domainLength, &use)) {
    // Without a domain the plain form avoids a leading backslash.
    fits = domain[0] ? BoundedFormat(text, capacity, L"%s\\%s (%s)", domain, name, sidText)
                     : BoundedFormat(text, capacity, L"%s (%s)", name, sidText);
  } else {
    fits = BoundedCopy(text, capacity, sidText);
  }
  // Allocated by the conversion; every branch above still reads it.
  LocalFree(sidText);
  return fits;
}

// The handle stays open, since it belongs to the caller.
bool TokenElevated(HANDLE token) {
  TOKEN_ELEVATION elevation{};
  DWORD needed = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &needed) &&
         elevation.TokenIsElevated != 0;
}

bool TokenElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const bool elevated = TokenElevated(token);
  CloseHandle(token);
  return elevated;
}
