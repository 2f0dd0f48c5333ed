// Product identity and the string loaders, against the real string tables, in the user
// interface language the test is started with (--ui=<tag of res/languages.list>).
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resource.h"
#include "identity/resource_strings.h"
#include "support/expected_texts.h"
#include "support/message_box.h"
#include "support/ui_language.h"

namespace {

const InterfaceLanguage* g_ui = nullptr;

struct Text {
  UINT id;
  expected::UiText text;
};

const Text kTexts[] = {
    {IDS_CANNOT_INSTALL, expected::kCannotInstall},
    {IDS_CLOSE, expected::kClose},
    {IDS_WELCOME_TITLE, expected::kWelcomeTitle},
    {IDS_WELCOME_TEXT, expected::kWelcomeText},
    {IDS_LICENSE_TITLE, expected::kLicenseTitle},
    {IDS_LICENSE_PROMPT, expected::kLicensePrompt},
    {IDS_CONFIRM_TITLE, expected::kConfirmTitle},
    {IDS_CONFIRM_TEXT, expected::kConfirmText},
    {IDS_INSTALLING_TITLE, expected::kInstallingTitle},
    {IDS_INSTALLING_TEXT, expected::kInstallingText},
    {IDS_COMPLETE_TITLE, expected::kCompleteTitle},
    {IDS_COMPLETE_TEXT, expected::kCompleteText},
    {IDS_COMPLETE_AT_RESTART, expected::kCompleteAtRestart},
    {IDS_FAILED_TITLE, expected::kFailedTitle},
    {IDS_FAILED_TEXT, expected::kFailedText},
    {IDS_PRODUCT_NAME, expected::kProductName},
    {IDS_ALREADY_RUNNING, expected::kAlreadyRunning},
    {IDS_INSTALL_MUST_WAIT, expected::kInstallMustWait},
    {IDS_USAGE_PROGRAMS, expected::kUsagePrograms},
    {IDS_PROGRAMS_RUNNING, expected::kProgramsRunning},
    {IDS_USAGE_RESTART, expected::kUsageRestart},
    {IDS_PAYLOAD_DAMAGED, expected::kPayloadDamaged},
};

// Dismisses the warning boxes this process shows, counting them and remembering what they held.
struct BoxWatcher {
  std::atomic<bool> stop{false};
  std::atomic<int> boxes{0};
  std::atomic<bool> hadWarningIcon{false};
  std::atomic<bool> hadOwner{false};
  std::mutex textsLock;
  std::vector<std::wstring> texts;  // every static text of every box
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      while (!stop) {
        HWND box = nullptr;
        while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
          DWORD pid = 0;
          GetWindowThreadProcessId(box, &pid);
          if (pid != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
          // The warning icon: the box's icon control holds the system's warning icon.
          BoxControls controls = ScanBoxControls(box);
          {
            std::lock_guard<std::mutex> lock(textsLock);
            texts.insert(texts.end(), controls.texts.begin(), controls.texts.end());
          }
          std::vector<HICON> icons = controls.icons;
          bool icon = std::find(icons.begin(), icons.end(), LoadIconW(nullptr, IDI_WARNING)) != icons.end();
          hadWarningIcon = hadWarningIcon || icon;
          hadOwner = hadOwner || GetWindow(box, GW_OWNER) != nullptr;
          ++boxes;
          SendMessageW(box, WM_COMMAND, IDOK, 0);
          Sleep(50);
        }
        Sleep(20);
      }
    });
  }
  void Stop() {
    stop = true;
    thread.join();
  }
};

TEST(Identity, FixedValues) {
  EXPECT_STREQ(kVersionLabel, L"Ver.5.1.0");
  EXPECT_STREQ(GetVersionLabel(), L"Ver.5.1.0");
  EXPECT_STREQ(VersionNumber(), L"5.1.0");
  // The version number is the tail of the one stored text, not a second copy of it.
  EXPECT_EQ(VersionNumber(), kVersionLabel + 4);
  EXPECT_STREQ(kVendorWord, L"VELTO");
  EXPECT_STREQ(kProductCode, L"Quillon");
  EXPECT_STREQ(kCompanyName, L"VELTO INC.");
}

TEST(Identity, ProductTitleFollowsTheStringTable) {
  wchar_t title[kProductTitleCapacity];
  ASSERT_TRUE(ComposeProductTitle(title, kProductTitleCapacity));
  EXPECT_STREQ(title, L"Lockmere Ver.5.1.0");
  EXPECT_EQ(wcslen(title), 18u);
}

TEST(Identity, ProductTitleIsCutAtItsCapacity) {
  wchar_t title[8];
  EXPECT_FALSE(ComposeProductTitle(title, 8));
  EXPECT_STREQ(title, L"Lockmer");
}

TEST(StringLoaders, EveryTextInTheUserInterfaceLanguage) {
  for (const Text& t : kTexts) {
    EXPECT_STREQ(LoadResString(t.id), t.text.In(*g_ui)) << "string " << t.id;
  }
  EXPECT_STREQ(LoadProductName(), L"Lockmere");
}

TEST(StringLoaders, SecondLoadReplacesTheFirstInTheSameBuffer) {
  const wchar_t* first = LoadResString(IDS_CLOSE);
  const wchar_t* second = LoadResString(IDS_LICENSE_TITLE);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, expected::kLicenseTitle.In(*g_ui));
}

TEST(StringLoaders, LongTextIsCutTo1023Characters) {
  const wchar_t* text = LoadResString(900);
  ASSERT_EQ(wcslen(text), 1023u);
  EXPECT_EQ(text[0], L'0');
  EXPECT_EQ(text[1022], L'2');  // 1023 = 102 tens and 3 more digits
}

TEST(StringLoaders, MissingEntryShowsOneWarningAndYieldsEmptyText) {
  LoadResString(IDS_CLOSE);  // the buffer holds a text before the failing load
  BoxWatcher watcher;
  watcher.Start();
  const wchar_t* text = LoadResString(127);  // 127 to 129 do not exist
  watcher.Stop();
  EXPECT_STREQ(text, L"");
  EXPECT_EQ(watcher.boxes.load(), 1);
  EXPECT_TRUE(watcher.hadWarningIcon.load());
  EXPECT_FALSE(watcher.hadOwner.load());
}

std::wstring SystemText(DWORD error) {
  wchar_t text[1024] = L"";
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 1024, nullptr);
  return text;
}

// The load fails without setting an error of its own: the box names the missing resource, never
// "Success." and never an error left from before the call.
class MissingEntryError : public ::testing::TestWithParam<DWORD> {};

TEST_P(MissingEntryError, NamesTheMissingResource) {
  BoxWatcher watcher;
  watcher.Start();
  SetLastError(GetParam());
  LoadResString(127);
  watcher.Stop();
  ASSERT_EQ(watcher.boxes.load(), 1);
  const std::wstring expected = SystemText(ERROR_RESOURCE_NAME_NOT_FOUND);
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(std::find(watcher.texts.begin(), watcher.texts.end(), expected), watcher.texts.end());
  EXPECT_EQ(std::find(watcher.texts.begin(), watcher.texts.end(), SystemText(GetParam())), watcher.texts.end());
}

INSTANTIATE_TEST_SUITE_P(ErrorBefore, MissingEntryError,
                         ::testing::Values(static_cast<DWORD>(ERROR_SUCCESS), static_cast<DWORD>(ERROR_ACCESS_DENIED)));

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_ui = &RequestedInterfaceLanguage(argc, argv);
  return RUN_ALL_TESTS();
}
