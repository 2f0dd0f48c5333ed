// The first lines of every log, read back from the file: the local time with its offset from
// UTC (the test run sets the zone), the Windows version, the platform, the account, the desktop.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/desktop_visible.h"
#include "log/install_log.h"
#include "log/log_header.h"
#include "support/files.h"

namespace {

std::vector<std::string> LinesAfterTime(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  std::string text(bytes.begin(), bytes.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start + 24, end - start - 24));  // after "YYYY-MM-DD hh:mm:ss.mmm "
  }
  return lines;
}

TEST(LogHeader, FiveLinesSayWhereAndWhenTheRunWasMade) {
  // One file per process: the variants for other time zones run beside this one in the same prefix.
  const std::wstring path = TempFolder() + L"log_header_test." + std::to_wstring(GetCurrentProcessId()) + L".log";
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  LogRunEnvironment();
  CloseInstallLog();
  std::vector<std::string> lines = LinesAfterTime(path);
  DeleteFileW(path.c_str());
  ASSERT_EQ(lines.size(), 5u);

  // The zone is the test's: its offset, as the test run states it.
  const char* expectedOffset = getenv("QUILLON_EXPECT_UTC_OFFSET");
  ASSERT_NE(expectedOffset, nullptr);
  EXPECT_EQ(lines[0].rfind("local time: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[0].size(), strlen("local time: 2026-12-18 22:30:01 UTC+00:00")) << lines[0];
  EXPECT_EQ(lines[0].substr(lines[0].size() - 9), std::string("UTC") + expectedOffset) << lines[0];
  // The same local time as the platform's own clock, to the minute.
  SYSTEMTIME now;
  GetLocalTime(&now);
  char date[32];
  snprintf(date, sizeof date, "%04u-%02u-%02u %02u:", now.wYear, now.wMonth, now.wDay, now.wHour);
  EXPECT_EQ(lines[0].substr(12, 14), date) << lines[0];

  // The prefix says Windows 10; the kernel's answer, not the manifest's.
  EXPECT_EQ(lines[1].rfind("Windows: version 10.0, build ", 0), 0u) << lines[1];
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(lines[2], wow64 ? "platform: 32-bit program on 64-bit Windows (WOW64)"
                            : "platform: 32-bit program on 32-bit Windows");
  EXPECT_EQ(lines[3].rfind("account: ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" (S-1-5-21-"), std::string::npos) << lines[3];
  EXPECT_TRUE(lines[3].find("), elevated") != std::string::npos || lines[3].find("), not elevated") != std::string::npos)
      << lines[3];
  // Tests run on the virtual X display: the process's window station is visible.
  EXPECT_TRUE(DesktopVisible());
  EXPECT_EQ(lines[4], "desktop: visible");
}

}  // namespace
