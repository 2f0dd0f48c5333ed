#define _CRT_RAND_S
#include "files/private_folder.h"

#include <sddl.h>
#include <shlwapi.h>
#include <stdlib.h>

#include "base/bounded.h"
#include "base/module_path.h"
#include "base/path_capacity.h"
#include "files/run_mark.h"

namespace {

constexpr int kNameTries = 10;
constexpr size_t kNameSuffixLength = 9;  // "." and eight hex digits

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
  wchar_t stem[kLongPathCapacity];
  if (!BoundedCopy(stem, modulePath)) return false;
  PathRemoveExtensionW(stem);
  const wchar_t* name = PathFindFileNameW(stem);
  if (name[0] == L'\0') return false;
  wchar_t joined[MAX_PATH];
  if (!PathCombineW(joined, tempFolder, name)) return false;  // null when over MAX_PATH
  return BoundedCopy(base, capacity, joined);
}

bool CreateStagingFolder(const wchar_t* base, RunProgram program, wchar_t* folder, size_t capacity, Failure* failure) {
  PSECURITY_DESCRIPTOR descriptor = BuildStagingFolderSecurity();
  if (!descriptor) return Fail(failure, base, GetLastError());
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};

  // The code of the last name tried stays when every name is taken.
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  bool created = false;
  // Never the plain base: a name of this run's own, which no other program's folder can be.
  for (int attempt = 0; attempt < kNameTries && !created; ++attempt) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) break;
    if (!BoundedFormat(folder, capacity, L"%s.%08x", base, random)) break;
    if (CreateDirectoryW(folder, &attributes)) {
      created = true;
    } else {
      error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) break;  // another name would not help
    }
  }
  LocalFree(descriptor);
  if (!created) {
    folder[0] = L'\0';
    return Fail(failure, base, error);
  }
  // The mark first, before anything else goes in: from here on the folder is known as this run's.
  if (WriteRunMark(folder, program, failure)) return true;
  RemoveDirectoryW(folder);
  folder[0] = L'\0';
  return false;
}

bool CreateOwnStagingFolder(RunProgram program, wchar_t* folder, size_t capacity, size_t roomInside,
                            TempFolderFailure* failure) {
  failure->tempFolder[0] = L'\0';
  Failure* failed = &failure->failure;
  Fail(failed, L"", ERROR_SUCCESS);
  if (capacity > 0) folder[0] = L'\0';

  // Read wide enough to be named even when it is too long to be used.
  wchar_t temp[kLongPathCapacity];
  DWORD tempLength = GetTempPathW(kLongPathCapacity, temp);
  if (tempLength == 0) return Fail(failed, L"%TEMP%", GetLastError());
  if (tempLength >= kLongPathCapacity) return Fail(failed, L"%TEMP%", ERROR_FILENAME_EXCED_RANGE);
  BoundedCopy(failure->tempFolder, temp);
  PathRemoveBackslashW(failure->tempFolder);
  if (tempLength >= kPathCapacity) return Fail(failed, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);

  wchar_t module[kLongPathCapacity];
  if (!OwnModulePath(module, kLongPathCapacity)) return Fail(failed, L"", GetLastError());
  wchar_t base[kPathCapacity];
  if (!ComposeStagingFolderBase(base, kPathCapacity, temp, module)) {
    return Fail(failed, failure->tempFolder, ERROR_FILENAME_EXCED_RANGE);
  }
  // Its files must fit as well, after the name's suffix: checked before anything is made.
  if (wcslen(base) + kNameSuffixLength + roomInside >= capacity) {
    return Fail(failed, base, ERROR_FILENAME_EXCED_RANGE);
  }
  return CreateStagingFolder(base, program, folder, capacity, failed);
}
