#include "files/restart_operations.h"

#include <string.h>
#include <wchar.h>

#include "base/bounded.h"

namespace {

constexpr wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingValue[] = L"PendingFileRenameOperations";
constexpr wchar_t kNtPrefix[] = L"\\??\\";
// The list holds every program's operations; one longer than this is left alone.
constexpr DWORD kListBytes = 1 << 20;

// The list's text, read into a buffer of the process heap that the caller frees. Null when there
// is none or it cannot be read; *bytes is then 0.
wchar_t* ReadList(HKEY key, DWORD* bytes) {
  *bytes = 0;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ ||
      size == 0 || size > kListBytes) {
    return nullptr;
  }
  // Two NULs more than it says, so that a list written without its closing NULs still ends.
  auto* list = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size + 2 * sizeof(wchar_t)));
  if (!list) return nullptr;
  if (RegQueryValueExW(key, kPendingValue, nullptr, &type, reinterpret_cast<BYTE*>(list), &size) != ERROR_SUCCESS) {
    HeapFree(GetProcessHeap(), 0, list);
    return nullptr;
  }
  *bytes = size;
  return list;
}

// Whether an operation's source names path: "\??\<path>", any case.
bool SourceIs(const wchar_t* source, const wchar_t* path) {
  const size_t prefix = wcslen(kNtPrefix);
  if (wcsncmp(source, kNtPrefix, prefix) == 0) source += prefix;
  return _wcsicmp(source, path) == 0;
}

// Walks the list's pairs (source, target; an empty target deletes), copying those that are not
// path's to the front when forget is set. How many are path's; *kept the characters kept (0 when
// no pair is).
int WalkPairs(wchar_t* list, DWORD bytes, const wchar_t* path, bool forget, size_t* kept) {
  const size_t length = bytes / sizeof(wchar_t);
  size_t read = 0, write = 0;
  int matched = 0;
  while (read < length && list[read] != L'\0') {
    const size_t source = read;
    read += wcsnlen(list + read, length - read) + 1;
    if (read >= length) break;  // a source without its target: the rest is left as it was
    read += wcsnlen(list + read, length - read) + 1;
    const size_t pair = (read > length ? length : read) - source;
    if (SourceIs(list + source, path)) {
      ++matched;
      continue;
    }
    if (forget) memmove(list + write, list + source, pair * sizeof(wchar_t));
    write += pair;
  }
  // What follows the pairs (the list's closing NUL, when it has one) stays as it was.
  const size_t end = read > length ? length : read;
  if (forget && write != 0) memmove(list + write, list + end, (length - end) * sizeof(wchar_t));
  *kept = write == 0 ? 0 : write + (length - end);
  return matched;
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
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD bytes = 0;
  wchar_t* list = ReadList(key, &bytes);
  int forgotten = 0;
  if (list) {
    size_t kept = 0;
    forgotten = WalkPairs(list, bytes, path, true, &kept);
    if (forgotten != 0) {
      LONG status = ERROR_SUCCESS;
      if (kept == 0) {
        status = RegDeleteValueW(key, kPendingValue);
      } else {
        status = RegSetValueExW(key, kPendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list),
                                static_cast<DWORD>(kept * sizeof(wchar_t)));
      }
      if (status != ERROR_SUCCESS) forgotten = 0;
    }
    HeapFree(GetProcessHeap(), 0, list);
  }
  RegCloseKey(key);
  return forgotten;
}

bool RestartOperationPending(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD bytes = 0;
  wchar_t* list = ReadList(key, &bytes);
  int matched = 0;
  if (list) {
    size_t kept = 0;
    matched = WalkPairs(list, bytes, path, false, &kept);
    HeapFree(GetProcessHeap(), 0, list);
  }
  RegCloseKey(key);
  return matched != 0;
}
