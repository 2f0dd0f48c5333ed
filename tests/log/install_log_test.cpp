// The log of an unattended run.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/install_log.h"
#include "support/files.h"

namespace {

std::string Bytes(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// "YYYY-MM-DD hh:mm:ss.mmm " at the start of a line.
bool StartsWithTime(const std::string& line) {
  const char* shape = "0000-00-00 00:00:00.000 ";
  if (line.size() < strlen(shape)) return false;
  for (size_t i = 0; shape[i]; ++i) {
    if (shape[i] == '0' ? !isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the log ends inside a line";
  return lines;
}

TEST(InstallLog, Utf8WithByteOrderMarkCrlfAndTimesWrittenAsItGoes) {
  const std::wstring path = TempFolder() + L"install_log_test.log";
  ASSERT_TRUE(WriteAll(path, std::string(5000, 'x')));  // replaced, not appended to
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  EXPECT_TRUE(InstallLogOpen());
  LogLine(L"copied %s (%lu bytes)", L"C:\\Program Files\\ロックメア\\Lockmere.exe", 15872UL);
  // Readable while the run goes on, the line already there.
  std::string sofar = Bytes(path);
  EXPECT_NE(sofar.find("Lockmere.exe (15872 bytes)\r\n"), std::string::npos);
  LogFailure(FailureOf(L"copy", L"C:\\Program Files\\VELTO", ERROR_ACCESS_DENIED));
  CloseInstallLog();
  EXPECT_FALSE(InstallLogOpen());
  LogLine(L"after the close: nowhere");

  std::string text = Bytes(path);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string> lines = Lines(text.substr(3));
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) EXPECT_TRUE(StartsWithTime(line)) << line;
  EXPECT_NE(lines[0].find("C:\\Program Files\\\xE3\x83\xAD\xE3\x83\x83\xE3\x82\xAF\xE3\x83\xA1\xE3\x82\xA2\\"),
            std::string::npos)
      << "not UTF-8";
  // The step, the path, the code and the system's text for it.
  const std::string failure = "FAILED copy: C:\\Program Files\\VELTO: error 5: ";
  ASSERT_NE(lines[1].find(failure), std::string::npos) << lines[1];
  EXPECT_GT(lines[1].size(), lines[1].find(failure) + failure.size()) << "no text for the error";
  DeleteFileW(path.c_str());
}

HANDLE OpenForWriting(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// Another run named with the same /log can neither replace nor extend the log of the run that
// holds it; reading it stays possible. Only the run's own second process may add to it.
TEST(InstallLog, HeldWithoutWriteSharingUnlessSharedWithTheRunsOtherProcess) {
  const std::wstring path = TempFolder() + L"install_log_sharing_test.log";
  struct Case {
    const char* what;
    bool shared;
  } cases[] = {{"one process", false}, {"shared with its second process", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenInstallLog(path.c_str(), false, c.shared));
    LogLine(L"first line");
    HANDLE other = OpenForWriting(path);
    const DWORD error = GetLastError();
    if (c.shared) {
      EXPECT_NE(other, INVALID_HANDLE_VALUE);
    } else {
      EXPECT_EQ(other, INVALID_HANDLE_VALUE);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    HANDLE replacing = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(replacing != INVALID_HANDLE_VALUE, c.shared);
    if (replacing != INVALID_HANDLE_VALUE) CloseHandle(replacing);
    // A reader that lets the writer go on, as a log viewer opens it.
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "readable while held";
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    CloseInstallLog();
  }
  DeleteFileW(path.c_str());
}

std::string ReadRest(HANDLE file) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// A viewer that follows the log while the run writes it (CMTrace, Get-Content -Wait) opens it
// sharing writing, and sees each line as it comes. One that shares reading only (as cmd's type
// does) asks that nobody hold write access, which the run does while it is alive: refused.
TEST(InstallLog, FollowedByReadersThatShareWritingRefusedToReadersThatDoNot) {
  const std::wstring path = TempFolder() + L"install_log_reader_test.log";
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  LogLine(L"first line");
  const DWORD followers[] = {FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  for (DWORD sharing : followers) {
    SCOPED_TRACE(sharing);
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
    const std::string before = ReadRest(reader);
    EXPECT_NE(before.find("first line\r\n"), std::string::npos) << before;
    LogLine(L"next line %lu", static_cast<unsigned long>(sharing));
    const std::string after = ReadRest(reader);
    EXPECT_NE(after.find("next line " + std::to_string(sharing) + "\r\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("first line"), std::string::npos) << "read again from the start: " << after;
    CloseHandle(reader);
  }
  HANDLE strict = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const DWORD error = GetLastError();
  EXPECT_EQ(strict, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (strict != INVALID_HANDLE_VALUE) CloseHandle(strict);
  CloseInstallLog();
  // Once the run has ended, any reader.
  strict = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(strict, INVALID_HANDLE_VALUE) << GetLastError();
  if (strict != INVALID_HANDLE_VALUE) CloseHandle(strict);
  DeleteFileW(path.c_str());
}

// How each kind of failure reads: a Windows code with its text, an HRESULT in hex, a failure of
// ours in words; never "error 0".
struct FailureCase {
  const char* name;
  DWORD error;              // the failure's code
  const wchar_t* reason;    // the failure's reason in words, when set
  const char* expected;     // what follows "FAILED step: C:\\x: "
  bool systemText;          // the system's text follows
};

class FailureLine : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureLine, NamesTheCodeOrTheReasonAndNeverErrorZero) {
  const FailureCase& c = GetParam();
  const std::wstring path = TempFolder() + L"install_log_failure_test.log";
  ASSERT_TRUE(OpenInstallLog(path.c_str()));
  if (c.reason) {
    LogFailure(FailureOf(L"step", L"C:\\x", ERROR_SUCCESS, c.reason));
  } else {
    LogFailure(FailureOf(L"step", L"C:\\x", c.error));
  }
  CloseInstallLog();
  std::vector<std::string> lines = Lines(Bytes(path).substr(3));
  DeleteFileW(path.c_str());
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = std::string("FAILED step: C:\\x: ") + c.expected;
  const size_t at = lines[0].find(head);
  ASSERT_NE(at, std::string::npos) << lines[0];
  if (c.systemText) {
    EXPECT_GT(lines[0].size(), at + head.size()) << "no text for the error: " << lines[0];
  } else {
    EXPECT_EQ(lines[0].size(), at + head.size()) << lines[0];
  }
  EXPECT_EQ(lines[0].find("error 0:"), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureLine,
    ::testing::Values(FailureCase{"WindowsCode", ERROR_DISK_FULL, nullptr, "error 112: ", true},
                      FailureCase{"Hresult", static_cast<DWORD>(E_ACCESSDENIED), nullptr, "error 0x80070005: ", true},
                      FailureCase{"NoCodeAtAll", ERROR_SUCCESS, nullptr, "the call failed without giving an error code",
                                  false},
                      FailureCase{"OurOwn", ERROR_SUCCESS, L"the undo journal is full, so it could not be kept",
                                  "the undo journal is full, so it could not be kept", false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(InstallLog, AFileThatCannotBeCreatedIsReported) {
  EXPECT_FALSE(OpenInstallLog((TempFolder() + L"no such folder\\setup.log").c_str()));
  EXPECT_FALSE(InstallLogOpen());
}

}  // namespace
