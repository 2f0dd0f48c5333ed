#define _CRT_RAND_S
#include "common/staging_folder.h"

#include <sddl.h>
#include <shlwapi.h>
#include <stdlib.h>

#include "common/bounded.h"
#include "common/module_path.h"
#include "common/path_capacity.h"

namespace {

constexpr int kNameTries = 10;

// The SID that owns objects this process creates: the user, or Administrators when elevated.
bool TokenOwnerSidString(wchar_t* out, size_t capacity) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_OWNER) BYTE buffer[256];  // read back as a TOKEN_OWNER: keep its alignment
  DWORD needed = 0;
  bool ok = GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &needed) != 0;
  CloseHandle(token);
  if (!ok) return false;
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, &text)) return false;
  ok = BoundedCopy(out, capacity, text);
  LocalFree(text);
  return ok;
}

}  // namespace

PSECURITY_DESCRIPTOR BuildStagingFolderSecurity() {
  wchar_t owner[192];
  if (!TokenOwnerSidString(owner, 192)) return nullptr;
  wchar_t sddl[320];
  if (!BoundedFormat(sddl, 320, L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)", owner)) {
    return nullptr;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

bool ComposeStagingFolderBase(wchar_t* base, size_t capacity, const wchar_t* tempFolder,
                              const wchar_t* modulePath) {
  wchar_t stem[1024];
  if (!BoundedCopy(stem, 1024, modulePath)) return false;
  PathRemoveExtensionW(stem);
  const wchar_t* name = PathFindFileNameW(stem);
  if (name[0] == L'\0') return false;
  wchar_t joined[MAX_PATH];
  if (!PathCombineW(joined, tempFolder, name)) return false;  // null when over MAX_PATH
  return BoundedCopy(base, capacity, joined);
}

bool CreateStagingFolder(const wchar_t* base, wchar_t* folder, size_t capacity) {
  PSECURITY_DESCRIPTOR descriptor = BuildStagingFolderSecurity();
  if (!descriptor) return false;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};

  bool created = false;
  for (int attempt = 0; attempt <= kNameTries && !created; ++attempt) {
    bool named = true;
    if (attempt == 0) {
      named = BoundedCopy(folder, capacity, base);
    } else {
      unsigned int random = 0;
      if (rand_s(&random) != 0) break;
      named = BoundedFormat(folder, capacity, L"%s.%08x", base, random);
    }
    if (!named) break;
    if (CreateDirectoryW(folder, &attributes)) {
      created = true;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;  // another name would not help
    }
  }
  LocalFree(descriptor);
  if (!created) folder[0] = L'\0';
  return created;
}

bool CreateOwnStagingFolder(wchar_t* folder, size_t capacity) {
  wchar_t temp[kPathCapacity];
  DWORD tempLength = GetTempPathW(kPathCapacity, temp);
  if (tempLength == 0 || tempLength >= kPathCapacity) return false;
  wchar_t module[1024];
  if (!OwnModulePath(module, 1024)) return false;
  wchar_t base[kPathCapacity];
  if (!ComposeStagingFolderBase(base, kPathCapacity, temp, module)) return false;
  return CreateStagingFolder(base, folder, capacity);
}
