#include "log/default_log.h"

#include <stdlib.h>

#include "base/bounded.h"
#include "base/path_capacity.h"
#include "identity/product_identity.h"
#include "files/entry_open.h"
#include "log/install_log.h"

namespace {

constexpr size_t kNameCapacity = 128;
// Names looked at in one pass; what lies beyond goes in a later run.
constexpr int kNamesPerPass = 64;

bool Digits(const wchar_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

// Past a run of digits (and dots, when dotted); null when there is none.
const wchar_t* SkipNumber(const wchar_t* text, bool dotted) {
  const wchar_t* start = text;
  while ((*text >= L'0' && *text <= L'9') || (dotted && *text == L'.')) ++text;
  return text == start ? nullptr : text;
}

bool SingleName(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(file, &information) && information.nNumberOfLinks == 1;
}

// The entry itself, opened relative to the held folder and never through a link; refused while a
// run holds it, since no run shares deleting its log; left alone when it has a second name.
void DeleteOlderLog(const HeldFolder& folder, const wchar_t* name) {
  HANDLE file = INVALID_HANDLE_VALUE;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  if (!OpenEntry(folder, name, EntryKind::kFile, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 &file, &found, &failure) ||
      found != EntryFound::kPlain) {
    return;
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (SingleName(file)) SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(file);
}

bool HoldTemporaryFolder(const wchar_t* path, HeldFolder* held) {
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  // The user's temporary folder may itself be reached through a link; what is in it never is.
  return HoldFolderByPath(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true, held, &found, &failure) &&
         found == EntryFound::kPlain;
}

// Newest first: the names of one program differ first in their time, which sorts as text.
int NewestFirst(const void* a, const void* b) {
  const wchar_t* first = static_cast<const wchar_t*>(a);
  const wchar_t* second = static_cast<const wchar_t*>(b);
  return -wcscmp(first, second);
}

void PruneHeld(const HeldFolder& held, const wchar_t* program, int keep) {
  wchar_t pattern[kLongPathCapacity];
  if (!BoundedFormat(pattern, kLongPathCapacity, L"%s\\%s *.log", held.path, program)) return;
  static_assert(kNameCapacity * kNamesPerPass * sizeof(wchar_t) <= 32 * 1024, "the names fit the stack");
  wchar_t names[kNamesPerPass][kNameCapacity];
  int count = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (!IsDefaultLogName(data.cFileName, program)) continue;
    if (BoundedCopy(names[count], kNameCapacity, data.cFileName)) ++count;
  } while (count < kNamesPerPass && FindNextFileW(find, &data));
  FindClose(find);
  qsort(names, static_cast<size_t>(count), sizeof names[0], NewestFirst);
  for (int i = keep < 0 ? 0 : keep; i < count; ++i) DeleteOlderLog(held, names[i]);
}

}  // namespace

bool DefaultLogName(const wchar_t* program, const SYSTEMTIME& utc, DWORD process, int attempt, wchar_t* name,
                    size_t capacity) {
  wchar_t again[16] = L"";
  if (attempt > 1 && !BoundedFormat(again, 16, L"-%d", attempt)) return false;
  return BoundedFormat(name, capacity, L"%s %04u%02u%02u-%02u%02u%02u.%03uZ %s %lu%s.log", program, utc.wYear,
                       utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds,
                       QUILLON_FILE_VERSION_TEXT, static_cast<unsigned long>(process), again);
}

bool IsDefaultLogName(const wchar_t* name, const wchar_t* program) {
  const size_t length = wcslen(program);
  if (_wcsnicmp(name, program, length) != 0) return false;
  const wchar_t* rest = name + length;
  // " yyyymmdd-hhmmss.mmmZ "
  if (rest[0] != L' ' || !Digits(rest + 1, 8) || rest[9] != L'-' || !Digits(rest + 10, 6) || rest[16] != L'.' ||
      !Digits(rest + 17, 3) || rest[20] != L'Z' || rest[21] != L' ') {
    return false;
  }
  rest = SkipNumber(rest + 22, true);
  if (!rest || *rest != L' ') return false;
  rest = SkipNumber(rest + 1, false);
  if (!rest) return false;
  if (*rest == L'-') {
    rest = SkipNumber(rest + 1, false);
    if (!rest) return false;
  }
  return _wcsicmp(rest, L".log") == 0;
}

void PruneDefaultLogs(const wchar_t* folder, const wchar_t* program, int keep) {
  HeldFolder held;
  if (!HoldTemporaryFolder(folder, &held)) return;
  PruneHeld(held, program, keep);
  ReleaseHeldFolder(&held, false);
}

bool OpenDefaultLogIn(const wchar_t* folder, const wchar_t* program, const SYSTEMTIME& utc, bool shared) {
  HeldFolder held;
  if (!HoldTemporaryFolder(folder, &held)) return false;
  const DWORD sharing = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  bool opened = false;
  for (int attempt = 1; attempt <= kDefaultLogAttempts && !opened; ++attempt) {
    wchar_t name[kNameCapacity];
    wchar_t path[kPathCapacity];
    if (!DefaultLogName(program, utc, GetCurrentProcessId(), attempt, name, kNameCapacity) ||
        !JoinPath(path, kPathCapacity, held.path, name)) {
      break;
    }
    // Made new in the held folder: an entry of that name, a link among them, is left alone and
    // the next name tried.
    HANDLE log = INVALID_HANDLE_VALUE;
    Failure failure;
    if (!CreateInHeldFolder(held, name, FILE_APPEND_DATA | SYNCHRONIZE, sharing, &log, &failure)) continue;
    opened = AdoptInstallLog(log, path);
    if (!opened) {
      CloseHandle(log);
      DeleteInHeldFolder(held, name, EntryKind::kFile);
      break;
    }
  }
  if (opened) PruneHeld(held, program, kDefaultLogsKept);
  ReleaseHeldFolder(&held, false);
  return opened;
}

bool OpenDefaultLog(const wchar_t* program, bool shared) {
  wchar_t folder[kPathCapacity];
  DWORD length = GetTempPathW(kPathCapacity, folder);
  if (length == 0 || length >= kPathCapacity) return false;
  if (length > 3 && folder[length - 1] == L'\\') folder[length - 1] = L'\0';
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  return OpenDefaultLogIn(folder, program, utc, shared);
}
