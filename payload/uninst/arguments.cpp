#include "arguments.h"

#include <limits.h>
#include <wchar.h>

#include "base/bounded.h"
#include "identity/product_identity.h"

namespace {

const wchar_t kContinueSwitch[] = L"/continue";

bool HasControlCharacter(const wchar_t* text) {
  for (; *text; ++text) {
    if (*text < 0x20 || *text == 0x7F) return true;
  }
  return false;
}

// A bounded copy that refuses empty texts and texts that do not fit.
bool CopyField(wchar_t* dst, size_t capacity, const wchar_t* src) {
  return src[0] != L'\0' && BoundedCopy(dst, capacity, src);
}

// A handle value the first process wrote in decimal; zero and anything else refused.
bool ParseHandle(const wchar_t* text, HANDLE* handle) {
  // wcstoul would skip leading spaces and take a sign, turning "-1" into a huge value, so the text
  // must start with a digit.
  if (text[0] < L'0' || text[0] > L'9') return false;
  wchar_t* end = nullptr;
  unsigned long value = wcstoul(text, &end, 10);
  // A text such as "12x" leaves end at the x; ULONG_MAX is what wcstoul returns on overflow.
  if (*end != L'\0' || value == 0 || value == ULONG_MAX) return false;
  *handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
  DWORD flags = 0;
  // Succeeds only for a handle that is open in this process.
  return GetHandleInformation(*handle, &flags) != 0;
}

bool ParseNames(wchar_t** names, UninstallRequest* request) {
  if (!CopyField(request->keyName, kKeyNameCapacity, names[0]) ||
      !CopyField(request->title, kTitleCapacity, names[1]) ||
      !CopyField(request->code, kCodeCapacity, names[2])) {
    return false;
  }
  return IsAcceptedKeyName(request->keyName, request->code) && IsAcceptedTitle(request->title);
}

// Takes either prefix and any case, so "-QUIET" matches L"quiet". An empty argument fails at its
// first character.
bool IsSwitch(const wchar_t* argument, const wchar_t* name) {
  return (argument[0] == L'/' || argument[0] == L'-') && _wcsicmp(argument + 1, name) == 0;
}

// The switches after the three names: /quiet (or /passive, which here is the same: a removal
// has no progress to show), /norestart and /log <file>. A switch said twice counts once, as
// msiexec takes it; /quiet with /passive, /forcecloseapplications with /nocloseapplications, and
// a second /log, are refused.
bool ParseSwitches(int count, wchar_t** switches, UninstallRequest* request) {
  bool quiet = false;
  bool passive = false;
  for (int i = 0; i < count; ++i) {
    if (IsSwitch(switches[i], L"quiet") && !passive) {
      quiet = request->quiet = true;
    } else if (IsSwitch(switches[i], L"passive") && !quiet) {
      passive = request->quiet = true;
    } else if (IsSwitch(switches[i], L"norestart")) {
      request->noRestart = true;  // nothing here ever restarts the computer
    } else if (IsSwitch(switches[i], L"forcecloseapplications") && !request->noClose) {
      request->forceClose = true;
    } else if (IsSwitch(switches[i], L"nocloseapplications") && !request->forceClose) {
      request->noClose = true;
    } else if (IsSwitch(switches[i], L"log") && request->logPath[0] == L'\0' && i + 1 < count &&
               switches[i + 1][0] != L'\0' && switches[i + 1][0] != L'/' &&
               BoundedCopy(request->logPath, kPathCapacity, switches[i + 1])) {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsAcceptedKeyName(const wchar_t* keyName, const wchar_t* code) {
  // A backslash separates registry keys, so one in the code would name a deeper key.
  if (code[0] == L'\0' || HasControlCharacter(code) || wcspbrk(code, L"\\\"") != nullptr) return false;
  wchar_t expected[kKeyNameCapacity];
  if (!BoundedFormat(expected, kKeyNameCapacity, L"%s%s", kUninstallKeyPrefix, code)) return false;
  return wcscmp(keyName, expected) == 0;
}

bool IsAcceptedTitle(const wchar_t* title) {
  size_t length = wcslen(title);
  if (length == 0 || length >= kTitleCapacity) return false;
  // Windows forbids these characters in file names; without them the title stays a single path
  // component.
  if (HasControlCharacter(title) || wcspbrk(title, L"\\/:*?\"<>|") != nullptr) return false;
  if (wcscmp(title, L".") == 0 || wcscmp(title, L"..") == 0) return false;
  wchar_t last = title[length - 1];
  // Win32 drops trailing dots and spaces, so "Name." and "Name" would reach the same file.
  return last != L'.' && last != L' ';
}

UninstallRole ParseUninstallArguments(int argc, wchar_t** argv, UninstallRequest* request) {
  request->reportPipe = nullptr;
  request->firstProcess = nullptr;
  request->folderRemover = nullptr;
  request->quiet = false;
  request->noRestart = false;
  request->forceClose = false;
  request->noClose = false;
  request->logPath[0] = L'\0';
  // Whatever else fails, a /quiet or /passive among the arguments keeps every box away.
  bool quietAsked = false;
  for (int i = 1; i < argc; ++i) quietAsked = quietAsked || IsSwitch(argv[i], L"quiet") || IsSwitch(argv[i], L"passive");
  UninstallRole role = UninstallRole::kRefused;
  if (argc >= 4 && argv[1][0] != L'/') {
    if (ParseNames(argv + 1, request) && ParseSwitches(argc - 4, argv + 4, request)) role = UninstallRole::kFirst;
  } else if (argc >= 7 && wcscmp(argv[1], kContinueSwitch) == 0) {
    // "/remover <pipe>" may follow the two handles: the signal of the folder's remover.
    const int names = argc >= 9 && IsSwitch(argv[4], L"remover") ? 6 : 4;
    if (ParseHandle(argv[2], &request->reportPipe) && ParseHandle(argv[3], &request->firstProcess) &&
        GetFileType(request->reportPipe) == FILE_TYPE_PIPE &&
        (names == 4 || (ParseHandle(argv[5], &request->folderRemover) &&
                        GetFileType(request->folderRemover) == FILE_TYPE_PIPE)) &&
        ParseNames(argv + names, request) && ParseSwitches(argc - names - 3, argv + names + 3, request)) {
      role = UninstallRole::kWorkingCopy;
    }
  }
  if (role == UninstallRole::kRefused) {
    request->quiet = quietAsked;
    // The first /log with a file after it, wherever it is: the refusal is written there, so
    // that an older run's log is never read as this one's.
    request->logPath[0] = L'\0';
    for (int i = 1; i + 1 < argc; ++i) {
      if (!IsSwitch(argv[i], L"log")) continue;
      if (argv[i + 1][0] != L'\0' && argv[i + 1][0] != L'/' && !BoundedCopy(request->logPath, kPathCapacity, argv[i + 1])) {
        request->logPath[0] = L'\0';
      }
      break;
    }
  }
  return role;
}
