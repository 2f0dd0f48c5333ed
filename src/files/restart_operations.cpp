#include "files/restart_operations.h"

#include <shlwapi.h>
#include <wchar.h>

#include "base/bounded.h"
#include "base/module_path.h"
#include "base/path_capacity.h"
#include "files/pending_list.h"
#include "files/run_mark.h"
#include "identity/install_folder.h"
#include "identity/product_identity.h"

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";
// The list holds every program's operations; one longer than this is left alone.
constexpr DWORD kListBytes = 1 << 20;

// The list's text, read into a buffer of the process heap that the caller frees. Null when there
// is none or it cannot be read (or is no list of whole characters); *length is then 0.
char16_t* ReadList(HKEY key, size_t* length) {
  *length = 0;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ ||
      size == 0 || size > kListBytes || size % sizeof(char16_t) != 0) {
    return nullptr;
  }
  auto* list = static_cast<char16_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!list) return nullptr;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) != ERROR_SUCCESS ||
      size % sizeof(char16_t) != 0) {
    HeapFree(GetProcessHeap(), 0, list);
    return nullptr;
  }
  *length = size / sizeof(char16_t);
  return list;
}

// Reads the list, filters it with keep and, when that took anything out, writes it back in one
// call (the value deleted when nothing is left). How many operations went; 0 when none did or the
// list cannot be read or written (then it is as it was). write false: only counted.
int RewriteList(KeepPendingOperation keep, void* context, bool write) {
  HKEY key = nullptr;
  const REGSAM access = write ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, access, &key) != ERROR_SUCCESS) return 0;
  size_t length = 0;
  char16_t* list = ReadList(key, &length);
  size_t removed = 0;
  if (list) {
    const size_t kept = FilterPendingList(list, length, keep, context, &removed);
    if (removed != 0 && write) {
      const BYTE* data = reinterpret_cast<const BYTE*>(list);
      const LONG status = kept == 0 ? RegDeleteValueW(key, kPendingValue)
                                    : RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, data,
                                                     static_cast<DWORD>(kept * sizeof(char16_t)));
      if (status != ERROR_SUCCESS) removed = 0;
    }
    HeapFree(GetProcessHeap(), 0, list);
  }
  RegCloseKey(key);
  return static_cast<int>(removed);
}

// A name of the list as the platform's text. False when it does not fit.
bool AsPath(const char16_t* text, size_t length, wchar_t* path, size_t capacity) {
  if (length >= capacity) return false;
  for (size_t i = 0; i < length; ++i) path[i] = static_cast<wchar_t>(text[i]);
  path[length] = L'\0';
  return true;
}

// And back, for the places the list is judged against.
bool AsListText(const wchar_t* path, char16_t* text, size_t capacity, size_t* length) {
  const size_t count = wcslen(path);
  if (count >= capacity) return false;
  for (size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(path[i]);
  text[count] = u'\0';
  *length = count;
  return true;
}

// Keeps every operation whose source is not the path given (any case).
bool KeepUnlessSourceIs(void* context, const PendingOperation& operation) {
  size_t length = 0;
  const char16_t* source = PendingPathOf(operation.source, operation.sourceLength, &length);
  wchar_t path[kLongPathCapacity];
  if (!AsPath(source, length, path, kLongPathCapacity)) return true;  // longer than any of ours
  return _wcsicmp(path, static_cast<const wchar_t*>(context)) != 0;
}

// Whether something stands at the path: only "not found" says it is gone, so that a path that
// cannot be looked at keeps its operation.
bool PathPresent(void*, const char16_t* text, size_t length) {
  wchar_t path[kLongPathCapacity];
  if (!AsPath(text, length, path, kLongPathCapacity)) return true;
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Only a look, as the recovery of killed runs takes it: the run folder holds our mark's file.
bool FolderMarked(void*, const char16_t* text, size_t length) {
  wchar_t folder[kLongPathCapacity];
  wchar_t mark[kLongPathCapacity];
  return AsPath(text, length, folder, kLongPathCapacity) && JoinPath(mark, folder, kRunMarkFileName) &&
         GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES;
}

bool KeepUnlessOursAndMoot(void* context, const PendingOperation& operation) {
  return !OurOperationIsMoot(*static_cast<const OurRestartPlaces*>(context), operation);
}

bool KeepUnlessProductDeletion(void* context, const PendingOperation& operation) {
  return !DeletesInProductFolders(*static_cast<const OurRestartPlaces*>(context), operation);
}

// The product's folders as list text: the install folder and the vendor folder above it, each
// capacity kLongPathCapacity.
bool ProductFoldersAsListText(char16_t* install, size_t* installLength, char16_t* vendor, size_t* vendorLength) {
  wchar_t folder[kLongPathCapacity];
  Failure failure;
  return ProductInstallFolder(folder, kLongPathCapacity, &failure) &&
         AsListText(folder, install, kLongPathCapacity, installLength) && PathRemoveFileSpecW(folder) &&
         AsListText(folder, vendor, kLongPathCapacity, vendorLength);
}

// A program's stem (its file name without the extension) as list text. False when there is none.
bool StemAsListText(const wchar_t* fileName, char16_t* text, size_t capacity, size_t* length) {
  wchar_t stem[kPathCapacity];
  if (!fileName || !BoundedCopy(stem, PathFindFileNameW(fileName))) return false;
  PathRemoveExtensionW(stem);
  return stem[0] != L'\0' && AsListText(stem, text, capacity, length);
}

}  // namespace

bool ReplacementPathFor(const wchar_t* path, wchar_t* replacement, size_t capacity) {
  return BoundedCopy(replacement, capacity, path) && BoundedAppend(replacement, capacity, kReplacementSuffix);
}

bool ScheduleRemovalAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

bool ScheduleReplacementAtRestart(const wchar_t* replacement, const wchar_t* target, Failure* failure) {
  if (MoveFileExW(replacement, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING)) return true;
  return Fail(failure, target, GetLastError());
}

int ForgetRestartOperationsOf(const wchar_t* path) {
  return RewriteList(KeepUnlessSourceIs, const_cast<wchar_t*>(path), true);
}

bool RestartOperationPending(const wchar_t* path) {
  return RewriteList(KeepUnlessSourceIs, const_cast<wchar_t*>(path), false) != 0;
}

int ForgetMootRestartOperations(const wchar_t* uninstallerFileName) {
  wchar_t folder[kLongPathCapacity];
  char16_t install[kLongPathCapacity];
  char16_t vendor[kLongPathCapacity];
  size_t installLength = 0, vendorLength = 0;
  if (!ProductFoldersAsListText(install, &installLength, vendor, &vendorLength)) return 0;
  // The run folders: in the temporary folder, named by the programs' stems.
  char16_t temp[kLongPathCapacity];
  size_t tempLength = 0;
  const DWORD got = GetTempPathW(kLongPathCapacity, folder);
  if (got == 0 || got >= kLongPathCapacity || !AsListText(folder, temp, kLongPathCapacity, &tempLength)) return 0;
  constexpr size_t kStems = 3;
  char16_t stems[kStems][kPathCapacity];
  const char16_t* stemTexts[kStems];
  size_t stemLengths[kStems];
  size_t count = 0;
  wchar_t module[kLongPathCapacity];
  const wchar_t* programs[kStems] = {OwnModulePath(module, kLongPathCapacity) ? module : nullptr, kSetupProgramStem,
                                     uninstallerFileName};
  for (const wchar_t* program : programs) {
    if (!StemAsListText(program, stems[count], kPathCapacity, &stemLengths[count])) continue;
    stemTexts[count] = stems[count];
    ++count;
  }
  OurRestartPlaces places = {install, installLength, vendor, vendorLength, temp,         tempLength,
                             stemTexts, stemLengths,  count,  PathPresent,  FolderMarked, nullptr};
  return RewriteList(KeepUnlessOursAndMoot, &places, true);
}

int ForgetProductDeletionsAtRestart() {
  char16_t install[kLongPathCapacity];
  char16_t vendor[kLongPathCapacity];
  size_t installLength = 0, vendorLength = 0;
  if (!ProductFoldersAsListText(install, &installLength, vendor, &vendorLength)) return 0;
  OurRestartPlaces places = {install, installLength, vendor, vendorLength, nullptr, 0,
                             nullptr, nullptr,       0,      PathPresent,  FolderMarked, nullptr};
  return RewriteList(KeepUnlessProductDeletion, &places, true);
}
