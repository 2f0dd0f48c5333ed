// Start-up of the real Quillon_Setup.exe when staging cannot succeed: one box, then exit 1603.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>

#include "process_support.h"
#include "setup/exit_codes.h"
#include "support/test_paths.h"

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

  int buttons = 0, icons = 0;
  bool textFound = false;
  const wchar_t* expected = g_japanese ? L"インストールできません。" : L"It is not possible to install it.";
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    GetClassNameW(child, cls, 64);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(cls, L"Button") == 0 && IsWindowVisible(child)) ++buttons;
    if (_wcsicmp(cls, L"Static") == 0) {
      // The box's icon control is always there; it holds an icon only when one was asked for.
      if ((style & SS_TYPEMASK) == SS_ICON && SendMessageW(child, STM_GETICON, 0, 0) != 0) ++icons;
      wchar_t text[256];
      GetWindowTextW(child, text, 256);
      if (wcscmp(text, expected) == 0) textFound = true;
    }
  }
  EXPECT_TRUE(textFound);
  EXPECT_EQ(buttons, 1);  // OK alone
  EXPECT_EQ(icons, 0);
  ASSERT_NE(GetDlgItem(box, IDOK), nullptr);

  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0) << "still running after the box";
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(kExitFailure));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ui=ja") == 0) g_japanese = true;
  }
  return RUN_ALL_TESTS();
}
