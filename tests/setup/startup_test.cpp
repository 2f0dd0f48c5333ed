// Start-up of the real Quillon_Setup.exe: when staging cannot succeed, one box and exit 1603;
// under another file name, a staging folder named after it, removed when the user cancels.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "payload/payload_table.h"
#include "process_support.h"
#include "setup/exit_codes.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/message_box.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

bool g_japanese = false;

TEST(Startup, StagingFailureShowsOneSystemModalBoxThenExits1603) {
  // A temporary folder that does not exist: no staging folder can be made in it.
  std::vector<wchar_t> env = EnvironmentWith({L"TMP=C:\\no such temp", L"TEMP=C:\\no such temp"});
  PROCESS_INFORMATION pi = StartProgram(BuildPath(L"Quillon_Setup.exe"), &env);
  ASSERT_NE(pi.hProcess, nullptr);

  HWND box = WaitForWindow(pi.dwProcessId, L"Lockmere Ver.5.1.0", 20000);
  ASSERT_NE(box, nullptr) << "no box captioned with the product title";
  EXPECT_EQ(CountVisibleWindows(pi.dwProcessId), 1);

  wchar_t cls[64];
  GetClassNameW(box, cls, 64);
  EXPECT_STREQ(cls, L"#32770");
  EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST);  // system-modal
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);

  const wchar_t* want = expected::kCannotInstall.In(g_japanese);
  BoxControls controls = ScanBoxControls(box);
  EXPECT_NE(std::find(controls.texts.begin(), controls.texts.end(), want), controls.texts.end());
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
}

TEST(Startup, StagingFolderFollowsTheProgramsNameAndGoesWhenCancelled) {
  // Renamed, with an extension other than ".exe": the folder is the name without it.
  std::wstring copy = TempFolder() + L"Renamed Setup.bin";
  std::wstring staging = TempFolder() + L"Renamed Setup";
  RemoveTree(staging);
  ASSERT_TRUE(CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), copy.c_str(), FALSE));

  PROCESS_INFORMATION pi = StartProgram(copy, nullptr);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND wizard = WaitForWindow(pi.dwProcessId, L"Lockmere Ver.5.1.0", 20000);
  ASSERT_NE(wizard, nullptr) << "no wizard";
  // While the wizard is open the folder holds exactly the payload's files.
  EXPECT_TRUE(IsFolder(staging));
  EXPECT_EQ(FolderEntries(staging).size(), static_cast<size_t>(kPayloadCount));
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
  g_japanese = JapaneseUiRequested(argc, argv);
  return RUN_ALL_TESTS();
}
