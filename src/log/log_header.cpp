#include "log/log_header.h"

#include "base/desktop_visible.h"
#include "log/install_log.h"
#include "base/process_account.h"

namespace {

// Local time minus UTC, in minutes, for the moment utc.
long UtcOffsetMinutes(const SYSTEMTIME& utc, const SYSTEMTIME& local) {
  FILETIME utcTime, localTime;
  if (!SystemTimeToFileTime(&utc, &utcTime) || !SystemTimeToFileTime(&local, &localTime)) return 0;
  ULARGE_INTEGER u, l;
  u.LowPart = utcTime.dwLowDateTime;
  u.HighPart = utcTime.dwHighDateTime;
  l.LowPart = localTime.dwLowDateTime;
  l.HighPart = localTime.dwHighDateTime;
  const LONGLONG difference = static_cast<LONGLONG>(l.QuadPart) - static_cast<LONGLONG>(u.QuadPart);
  // 100-nanosecond units; offsets are whole minutes.
  return static_cast<long>(difference / (60LL * 10000000LL));
}

void LogLocalTime() {
  SYSTEMTIME utc, local;
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  long offset = UtcOffsetMinutes(utc, local);
  const wchar_t sign = offset < 0 ? L'-' : L'+';
  if (offset < 0) offset = -offset;
  LogLine(L"local time: %04u-%02u-%02u %02u:%02u:%02u UTC%c%02ld:%02ld", local.wYear, local.wMonth, local.wDay,
          local.wHour, local.wMinute, local.wSecond, sign, offset / 60, offset % 60);
}

// GetVersionExW answers what the manifest declares; the kernel's own answer is the real one.
void LogWindowsVersion() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                reinterpret_cast<void (*)(void)>(GetProcAddress(ntdll, "RtlGetVersion")))
                          : nullptr;
  if (!getVersion || getVersion(&version) != 0) {
    LogLine(L"Windows: version unknown");
    return;
  }
  LogLine(L"Windows: version %lu.%lu, build %lu", version.dwMajorVersion, version.dwMinorVersion,
          version.dwBuildNumber);
}

}  // namespace

bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void LogRunEnvironment() {
  LogLocalTime();
  LogWindowsVersion();
  LogLine(RunsUnderWow64() ? L"platform: 32-bit program on 64-bit Windows (WOW64)"
                           : L"platform: 32-bit program on 32-bit Windows");
  wchar_t account[640];
  if (!DescribeTokenUser(account, 640)) account[0] = L'\0';
  LogLine(L"account: %s, %s", account[0] ? account : L"unknown", TokenElevated() ? L"elevated" : L"not elevated");
  LogLine(DesktopVisible() ? L"desktop: visible" : L"desktop: not visible (nobody can see a window)");
}
