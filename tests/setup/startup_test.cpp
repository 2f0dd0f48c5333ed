// Start-up of the real Quillon_Setup.exe: when the temporary folder cannot take the staging
// folder, one box that names it and the cause, and exit 1603; under another file name, a staging
// folder named after it, removed when the user cancels.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "payload/payload_table.h"
#include "process_support.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/message_box.h"
#include "support/product_version.h"
#include "support/system_text.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

const InterfaceLanguage* g_ui = nullptr;

// The temporary folder as a user may have it: the box names it with the system's text for what
// went wrong, the log names the staging folder that could not be made with the code, and the run
// ends with 1603 after one system-modal box.
struct TempFolderCase {
  const char* name;
  std::wstring (*prepare)();  // the temporary folder to start with, without its trailing separator; empty: skip
  DWORD error;                // what creating the staging folder in it returns
};

std::wstring MissingTemp() { return L"C:\\no such temp"; }

std::wstring FileAsTemp() {
  const std::wstring file = TempFolder() + L"startup-test-temp-is-a-file";
  return WriteAll(file, "a file, not a folder") ? file : L"";
}

// A read-only disk (a tmpfs mounted read-only; without root, a folder the user cannot write).
std::wstring ReadOnlyTemp() {
  const char* dir = std::getenv("QUILLON_READONLY_DIR");
  if (!dir) return L"";
  const std::wstring folder = WinePathFromUnix(dir);
  return Exists(folder + L"\\unavailable") ? L"" : folder;
}

// 226 characters with its trailing separator: the staging folder fits, its longest file does not.
std::wstring TooLongTemp() {
  std::wstring folder = TempFolder();
  folder += std::wstring(225 - folder.size(), L't');
  CreateDirectoryW(folder.c_str(), nullptr);
  return IsFolder(folder) ? folder : L"";
}

// What became of a program whose window did not come: whether it still runs, or how it ended.
std::string HowItIs(HANDLE process) {
  if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return "still runs";
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return "has ended with exit code " + std::to_string(code);
}

class TempFolderUnusable : public ::testing::TestWithParam<TempFolderCase> {};

std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  return out;
}

TEST_P(TempFolderUnusable, OneSystemModalBoxNamesTheFolderAndTheCauseThenExits1603) {
  const TempFolderCase& c = GetParam();
  const std::wstring temp = c.prepare();
  if (temp.empty()) GTEST_SKIP() << "this temporary folder cannot be made here (a read-only disk needs root)";
  const std::wstring log = TempFolder() + L"startup-test-temp.log";
  DeleteFileW(log.c_str());
  std::vector<wchar_t> env = EnvironmentWith({L"TMP=" + temp, L"TEMP=" + temp});
  PROCESS_INFORMATION pi = StartProgram(BuildPath(L"Quillon_Setup.exe"), &env, L"/log \"" + log + L"\"");
  ASSERT_NE(pi.hProcess, nullptr);

  HWND box = WaitForWindow(pi.dwProcessId, expected::kProductTitle, 20000);
  ASSERT_NE(box, nullptr) << "no box captioned with the product title; the program " << HowItIs(pi.hProcess);
  EXPECT_EQ(CountVisibleWindows(pi.dwProcessId), 1);

  wchar_t cls[64];
  GetClassNameW(box, cls, 64);
  EXPECT_STREQ(cls, L"#32770");
  EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);  // system-modal
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);

  // Its /log file lies elsewhere, so the run has a log, and the box says where.
  const std::wstring want = expected::WithLogLocation(
      std::wstring(expected::kTempFolderUnusableStart.In(*g_ui)) + L"\n" + temp + L"\n\n" + SystemText(c.error), log,
      *g_ui);
  ASSERT_FALSE(SystemText(c.error).empty());
  BoxControls controls = ScanBoxControls(box);
  EXPECT_NE(std::find(controls.texts.begin(), controls.texts.end(), want), controls.texts.end())
      << "the box does not say: " << Utf8(want);
  EXPECT_EQ(controls.visibleButtons, 1);  // OK alone
  EXPECT_EQ(controls.icons.size(), 0u);
  ASSERT_NE(GetDlgItem(box, IDOK), nullptr);

  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0) << "still running after the box";
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(kExitFailure));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::vector<unsigned char> bytes = ReadAll(log);
  const std::string text(bytes.begin(), bytes.end());
  const std::string line = Utf8(L"FAILED create the staging folder in the temporary folder: " + temp +
                                L"\\Quillon_Setup: error " + std::to_wstring(c.error) + L": " + SystemText(c.error) +
                                L"\r\n");
  EXPECT_NE(text.find(line), std::string::npos) << "the log lacks the line " << line << "\nlog:\n" << text;
  if (temp.find(TempFolder()) == 0 && temp != TempFolder()) {
    if (IsFolder(temp)) {
      RemoveDirectoryW(temp.c_str());
    } else {
      DeleteFileW(temp.c_str());
    }
  }
  DeleteFileW(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Causes, TempFolderUnusable,
                         ::testing::Values(TempFolderCase{"Missing", MissingTemp, ERROR_PATH_NOT_FOUND},
                                           TempFolderCase{"AFile", FileAsTemp, ERROR_PATH_NOT_FOUND},
                                           TempFolderCase{"ReadOnly", ReadOnlyTemp, ERROR_ACCESS_DENIED},
                                           TempFolderCase{"TooLongForTheStagedFiles", TooLongTemp,
                                                          ERROR_FILENAME_EXCED_RANGE}),
                         [](const ::testing::TestParamInfo<TempFolderCase>& info) { return info.param.name; });

TEST(Startup, StagingFolderFollowsTheProgramsNameAndGoesWhenCancelled) {
  // Renamed, with an extension other than ".exe": the folder is the name without it, then "."
  // and eight hex digits of the run's own.
  std::wstring copy = TempFolder() + L"Renamed Setup.bin";
  const std::wstring stem = L"Renamed Setup";
  for (const std::wstring& name : FolderEntries(TempFolder(), L"Renamed Setup*")) RemoveTree(TempFolder() + name);
  ASSERT_TRUE(CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), copy.c_str(), FALSE));

  PROCESS_INFORMATION pi = StartProgram(copy, nullptr);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND wizard = WaitForWindow(pi.dwProcessId, expected::kProductTitle, 20000);
  ASSERT_NE(wizard, nullptr) << "no wizard; the program " << HowItIs(pi.hProcess);
  std::vector<std::wstring> made;
  for (const std::wstring& name : FolderEntries(TempFolder(), L"Renamed Setup.*")) {
    if (IsFolder(TempFolder() + name)) made.push_back(name);
  }
  ASSERT_EQ(made.size(), 1u);
  const std::wstring& name = made[0];
  EXPECT_TRUE(name.size() == stem.size() + 9 &&
              std::all_of(name.begin() + stem.size() + 1, name.end(), [](wchar_t c) { return iswxdigit(c) != 0; }))
      << std::string(name.begin(), name.end());
  const std::wstring staging = TempFolder() + name;
  // While the wizard is open the folder holds exactly the run's mark and the payload's files.
  EXPECT_TRUE(IsFolder(staging));
  EXPECT_TRUE(Exists(staging + L"\\run-mark"));
  EXPECT_EQ(FolderEntries(staging).size(), static_cast<size_t>(kPayloadCount) + 1);
  // Nobody can move it, or the temporary folder above it, away and put another in its place.
  std::wstring temp = TempFolder();
  temp.pop_back();
  BOOL movedStaging = MoveFileW(staging.c_str(), (staging + L".moved").c_str());
  BOOL movedTemp = MoveFileW(temp.c_str(), (temp + L".moved").c_str());
  if (movedTemp) MoveFileW((temp + L".moved").c_str(), temp.c_str());
  if (movedStaging) MoveFileW((staging + L".moved").c_str(), staging.c_str());
  EXPECT_FALSE(movedStaging) << "the staging folder was renamed while the wizard waits";
  EXPECT_FALSE(movedTemp) << "the temporary folder was renamed while the wizard waits";

  HWND cancel = GetDlgItem(wizard, IDCANCEL);
  ASSERT_TRUE(IsWindowEnabled(cancel));
  PostMessageW(cancel, BM_CLICK, 0, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(kExitUserCancelled));
  EXPECT_FALSE(Exists(staging));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DeleteFileW(copy.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_ui = &RequestedInterfaceLanguage(argc, argv);
  return RUN_ALL_TESTS();
}
