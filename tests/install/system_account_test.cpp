// Where the shortcuts go by the account that installs: the installing user's own folders, or
// under the local system account the all-users Start menu and the public desktop. No test can
// run as the local system account, so the one account query is replaced here.
#include <windows.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <string>

#include "base/process_account.h"
#include "install/shortcut.h"
#include "support/product_version.h"
#include "worker_harness.h"

namespace {

const wchar_t* const kTitle = expected::kProductTitle;
const wchar_t* const kUninstallKey = expected::kUninstallKeyPath;

bool g_AnswerSystemAccount = false;
bool AnswerSystemAccount() { return g_AnswerSystemAccount; }

std::wstring LinkIn(int csidl) { return SpecialFolder(csidl) + L"\\" + kTitle + L".lnk"; }

struct AccountCase {
  const char* name;
  bool systemAccount;
  int startMenu, desktop;            // where the two shortcuts must be
  int otherStartMenu, otherDesktop;  // where none may be
};

class ShortcutsByAccount : public ::testing::TestWithParam<AccountCase> {
 protected:
  static void SetUpTestSuite() {
    install_ = SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\VELTO\\" + expected::kInstallFolderName;
    staging_ = TempFolder() + L"quillon-account-test-staging";
    stagedOk_ = StageSamples(staging_);
    wcscpy_s(g_ProductTitle, kProductTitleCapacity, kTitle);
    g_ReportWindow = CreateReportWindow();
  }
  static void TearDownTestSuite() {
    UnstageSamples(staging_);
    DestroyWindow(g_ReportWindow);
  }
  void SetUp() override {
    ASSERT_TRUE(stagedOk_);
    Clean();
  }
  void TearDown() override {
    g_QuerySystemAccount = TokenUserIsLocalSystem;
    Clean();
  }
  static void Clean() {
    RemoveTree(SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\VELTO");
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_DESKTOP, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY}) {
      DeleteFileW(LinkIn(csidl).c_str());
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  }
  static std::wstring install_, staging_;
  static bool stagedOk_;
};
std::wstring ShortcutsByAccount::install_, ShortcutsByAccount::staging_;
bool ShortcutsByAccount::stagedOk_ = false;

TEST_P(ShortcutsByAccount, GoWhereTheAccountsUsersSeeThem) {
  const AccountCase& c = GetParam();
  g_AnswerSystemAccount = c.systemAccount;
  g_QuerySystemAccount = AnswerSystemAccount;
  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);
  for (int csidl : {c.startMenu, c.desktop}) {
    SCOPED_TRACE("folder " + std::to_string(csidl));
    LinkFields link = ReadLink(LinkIn(csidl));
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.target, install_ + L"\\Lockmere.exe");
  }
  EXPECT_FALSE(Exists(LinkIn(c.otherStartMenu)));
  EXPECT_FALSE(Exists(LinkIn(c.otherDesktop)));
}

// Under the local system account a failure after the first shortcut takes it away again from
// the all-users folder.
TEST_P(ShortcutsByAccount, FailedDesktopShortcutUndoesTheStartMenuOne) {
  const AccountCase& c = GetParam();
  g_AnswerSystemAccount = c.systemAccount;
  g_QuerySystemAccount = AnswerSystemAccount;
  ExpectSingleReport(RunWorker(c.desktop), WM_INSTALL_FAILED);
  for (int csidl : {c.startMenu, c.desktop, c.otherStartMenu, c.otherDesktop}) {
    EXPECT_FALSE(Exists(LinkIn(csidl))) << "folder " << csidl;
  }
  EXPECT_FALSE(Exists(install_));
}

// What the setup side made is what the uninstaller takes away: the registered quiet removal,
// run as deployment engines run it, leaves no shortcut in any of the four folders.
TEST_P(ShortcutsByAccount, TheRegisteredQuietRemovalTakesThemAway) {
  const AccountCase& c = GetParam();
  g_AnswerSystemAccount = c.systemAccount;
  g_QuerySystemAccount = AnswerSystemAccount;
  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);
  ASSERT_TRUE(Exists(LinkIn(c.startMenu)) && Exists(LinkIn(c.desktop)));

  wchar_t command[1024] = L"";
  DWORD bytes = sizeof command - sizeof(wchar_t);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExW(key, L"QuietUninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &bytes),
            ERROR_SUCCESS);
  RegCloseKey(key);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  for (int csidl : {c.startMenu, c.desktop, c.otherStartMenu, c.otherDesktop}) {
    EXPECT_FALSE(Exists(LinkIn(csidl))) << "folder " << csidl;
  }
  EXPECT_FALSE(Exists(install_));
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, ShortcutsByAccount,
    ::testing::Values(AccountCase{"OrdinaryAccount", false, CSIDL_PROGRAMS, CSIDL_DESKTOP, CSIDL_COMMON_PROGRAMS,
                                  CSIDL_COMMON_DESKTOPDIRECTORY},
                      AccountCase{"LocalSystem", true, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                                  CSIDL_PROGRAMS, CSIDL_DESKTOP}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

TEST(ShortcutFolders, AreTheInstallingUsersOwnWithTheRealAccountQuery) {
  ASSERT_EQ(g_QuerySystemAccount, &TokenUserIsLocalSystem);
  EXPECT_EQ(StartMenuShortcutFolder(), CSIDL_PROGRAMS);
  EXPECT_EQ(DesktopShortcutFolder(), CSIDL_DESKTOP);
}

// Wine runs every process as the Unix user: the real query reads the token and says so.
TEST(SystemAccountQuery, TheRealQuerySaysNotTheSystemAccountUnderWine) {
  EXPECT_FALSE(TokenUserIsLocalSystem());
  wchar_t account[640];
  ASSERT_TRUE(DescribeTokenUser(account, 640));
  const std::wstring text = account;
  EXPECT_NE(text.find(L"(S-1-5-"), std::wstring::npos) << std::string(text.begin(), text.end());
  EXPECT_EQ(text.find(L"S-1-5-18)"), std::wstring::npos);
  // The SID the query compares with is the local system account's.
  PSID system = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &system));
  EXPECT_TRUE(IsWellKnownSid(system, WinLocalSystemSid));
  LocalFree(system);
}

TEST(SystemAccountQuery, AnAccountDescriptionThatDoesNotFitIsRefused) {
  wchar_t tiny[8];
  EXPECT_FALSE(DescribeTokenUser(tiny, 8));
}

}  // namespace
