#include "log/install_log.h"

#include <stdarg.h>
#include <strsafe.h>

#include "base/path_capacity.h"

namespace {

constexpr size_t kLineCapacity = 2048;

HANDLE g_Log = INVALID_HANDLE_VALUE;
// The full path of the log this process opened last, kept after it is closed for the boxes that
// name it.
wchar_t g_LogPath[kPathCapacity] = L"";

void RememberPath(const wchar_t* path) {
  DWORD length = GetFullPathNameW(path, kPathCapacity, g_LogPath, nullptr);
  if (length == 0 || length >= kPathCapacity) g_LogPath[0] = L'\0';
}

// A new log starts with the byte-order mark, so that every reader takes it as UTF-8.
bool WriteByteOrderMark(HANDLE log) {
  static const unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
  DWORD written = 0;
  return WriteFile(log, kByteOrderMark, sizeof kByteOrderMark, &written, nullptr) && written == sizeof kByteOrderMark;
}

// Both of a run's threads log; one WriteFile per line on a handle that appends keeps their
// lines whole.
void WriteUtf8(const wchar_t* text) {
  char bytes[kLineCapacity * 3];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
  if (length <= 1) return;
  DWORD written = 0;
  WriteFile(g_Log, bytes, static_cast<DWORD>(length - 1), &written, nullptr);
}

}  // namespace

void SystemErrorText(DWORD error, wchar_t* text, size_t capacity) {
  if (capacity == 0) return;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                static_cast<DWORD>(capacity), nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  text[length] = L'\0';
}

bool OpenInstallLog(const wchar_t* path, bool append, bool shared) {
  CloseInstallLog();
  const DWORD sharing = append || shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE log = CreateFileW(path, FILE_APPEND_DATA | SYNCHRONIZE, sharing, nullptr,
                           append ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return false;
  if (append) {
    g_Log = log;
    RememberPath(path);
    return true;
  }
  if (!WriteByteOrderMark(log)) {
    CloseHandle(log);
    DeleteFileW(path);
    return false;
  }
  g_Log = log;
  RememberPath(path);
  return true;
}

bool AdoptInstallLog(HANDLE log, const wchar_t* path) {
  CloseInstallLog();
  if (!WriteByteOrderMark(log)) return false;
  g_Log = log;
  RememberPath(path);
  return true;
}

const wchar_t* InstallLogPath() { return g_LogPath; }

bool InstallLogOpen() { return g_Log != INVALID_HANDLE_VALUE; }

void LogLine(const wchar_t* format, ...) {
  if (g_Log == INVALID_HANDLE_VALUE) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t line[kLineCapacity];
  StringCchPrintfW(line, kLineCapacity, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                   now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  size_t used = 0;
  StringCchLengthW(line, kLineCapacity, &used);
  va_list args;
  va_start(args, format);
  // A text too long for the line is cut, with the line end kept: a log line never fails a step.
  StringCchVPrintfW(line + used, kLineCapacity - used - 2, format, args);
  va_end(args);
  StringCchCatW(line, kLineCapacity, L"\r\n");
  WriteUtf8(line);
}

void LogFailure(const Failure& failure) {
  const wchar_t* step = failure.step ? failure.step : L"";
  if (failure.error == ERROR_SUCCESS) {
    LogLine(L"FAILED %s: %s: %s", step, failure.path,
            failure.reason ? failure.reason : L"the call failed without giving an error code");
    return;
  }
  wchar_t text[512];
  SystemErrorText(failure.error, text, 512);
  // An HRESULT reads as one only in hex.
  LogLine((failure.error & 0x80000000u) ? L"FAILED %s: %s: error 0x%08lX: %s" : L"FAILED %s: %s: error %lu: %s", step,
          failure.path, static_cast<unsigned long>(failure.error), text);
}

void CloseInstallLog() {
  if (g_Log == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_Log);
  g_Log = INVALID_HANDLE_VALUE;
}
