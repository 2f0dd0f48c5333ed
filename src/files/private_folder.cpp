#define _CRT_RAND_S
#include "files/private_folder.h"

#include <sddl.h>
#include <shlwapi.h>
#include <stdlib.h>

#include "base/bounded.h"
#include "base/module_path.h"
#include "base/path_capacity.h"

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

bool CreateStagingFolder(const wchar_t* base, wchar_t* folder, size_t capacity, DWORD* error) {
  DWORD unused = ERROR_SUCCESS;
  if (!error) error = &unused;
  PSECURITY_DESCRIPTOR descriptor = BuildStagingFolderSecurity();
  if (!descriptor) {
    *error = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};

  // The code of the last name tried stays when every name is taken.
  *error = ERROR_FILENAME_EXCED_RANGE;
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
    } else {
      *error = GetLastError();
      if (*error != ERROR_ALREADY_EXISTS) break;  // another name would not help
    }
  }
  LocalFree(descriptor);
  if (!created) folder[0] = L'\0';
  return created;
}

namespace {

bool Fail(TempFolderFailure* failure, const wchar_t* path, DWORD error) {
  BoundedCopy(failure->path, 1024, path);  // a cut name still names it
  failure->error = error;
  return false;
}

}  // namespace

bool CreateOwnStagingFolder(wchar_t* folder, size_t capacity, size_t roomInside, TempFolderFailure* failure) {
  TempFolderFailure unused;
  if (!failure) failure = &unused;
  failure->tempFolder[0] = failure->path[0] = L'\0';
  failure->error = ERROR_SUCCESS;
  if (capacity > 0) folder[0] = L'\0';

  // Read wide enough to be named even when it is too long to be used.
  wchar_t temp[1024];
  DWORD tempLength = GetTempPathW(1024, temp);
  if (tempLength == 0) return Fail(failure, L"%TEMP%", GetLastError());
  if (tempLength >= 1024) return Fail(failure, L"%TEMP%", ERROR_FILENAME_EXCED_RANGE);
  BoundedCopy(failure->tempFolder, temp);
  PathRemoveBackslashW(failure->tempFolder);
  if (tempLength >= kPathCapacity) return Fail(failure, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);

  wchar_t module[1024];
  if (!OwnModulePath(module, 1024)) return Fail(failure, L"", GetLastError());
  wchar_t base[kPathCapacity];
  if (!ComposeStagingFolderBase(base, kPathCapacity, temp, module)) {
    return Fail(failure, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);
  }
  // Its files must fit as well: checked before anything is made.
  if (wcslen(base) + roomInside >= capacity) return Fail(failure, base, ERROR_FILENAME_EXCED_RANGE);
  DWORD error = ERROR_SUCCESS;
  if (!CreateStagingFolder(base, folder, capacity, &error)) return Fail(failure, base, error);
  if (wcslen(folder) + roomInside >= capacity) {
    // Made under a longer name (the first was taken) that leaves too little room: not used.
    RemoveDirectoryW(folder);
    Fail(failure, folder, ERROR_FILENAME_EXCED_RANGE);
    folder[0] = L'\0';
    return false;
  }
  return true;
}
