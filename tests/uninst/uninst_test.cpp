// The sample uninstaller's parts, in the test run's prefix: which command lines it accepts, the
// registration it trusts, what it removes and what it keeps, and its texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "item_list.h"
#include "messages.h"
#include "registration.h"
#include "removal.h"
#include "common/product_identity.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/pending_renames.h"
#include "support/ui_language.h"
#include "uninst_resource.h"

namespace {

bool g_japanese = false;

const wchar_t* const kKeyName = kUninstallKeyName;
const wchar_t kTitle[] = L"Lockmere " QUILLON_VERSION_LABEL;
const wchar_t* const kCode = kUninstallCode;

UninstallRole Parse(std::vector<std::wstring> args, UninstallRequest* request) {
  std::vector<wchar_t*> argv;
  for (std::wstring& a : args) argv.push_back(&a[0]);
  return ParseUninstallArguments(static_cast<int>(argv.size()), argv.data(), request);
}

// ---- Command lines ----

TEST(UninstallArguments, TheRegisteredCommandIsAccepted) {
  UninstallRequest request;
  ASSERT_EQ(Parse({L"Uninst.exe", kKeyName, kTitle, kCode}, &request), UninstallRole::kFirst);
  EXPECT_STREQ(request.keyName, kKeyName);
  EXPECT_STREQ(request.title, kTitle);
  EXPECT_STREQ(request.code, kCode);
  // The Japanese setup program registers its own title.
  EXPECT_EQ(Parse({L"Uninst.exe", kKeyName, L"ロックメア Ver.5.1.0", kCode}, &request), UninstallRole::kFirst);
}

TEST(UninstallArguments, EverythingElseIsRefused) {
  const std::wstring longTitle(64, L'a');
  const std::wstring longCode(250, L'c');
  const struct {
    const char* why;
    std::vector<std::wstring> args;
  } cases[] = {
      {"no arguments", {L"Uninst.exe"}},
      {"one", {L"Uninst.exe", kKeyName}},
      {"two", {L"Uninst.exe", kKeyName, kTitle}},
      {"four", {L"Uninst.exe", kKeyName, kTitle, kCode, L"more"}},
      {"key of another code", {L"Uninst.exe", L"VELTO_OtherVer.1", kTitle, kCode}},
      {"key without the vendor word", {L"Uninst.exe", kCode, kTitle, kCode}},
      {"key and code leave the Uninstall path", {L"Uninst.exe", L"VELTO_..\\..\\Run", kTitle, L"..\\..\\Run"}},
      {"code with a quote", {L"Uninst.exe", L"VELTO_Q\"x", kTitle, L"Q\"x"}},
      {"code with a control character", {L"Uninst.exe", L"VELTO_Q\nx", kTitle, L"Q\nx"}},
      {"key name over the registry's limit", {L"Uninst.exe", L"VELTO_" + longCode, kTitle, longCode}},
      {"empty key", {L"Uninst.exe", L"", kTitle, kCode}},
      {"empty title", {L"Uninst.exe", kKeyName, L"", kCode}},
      {"empty code", {L"Uninst.exe", L"VELTO_", kTitle, L""}},
      {"title with a backslash", {L"Uninst.exe", kKeyName, L"..\\..\\Windows\\x", kCode}},
      {"title with a slash", {L"Uninst.exe", kKeyName, L"a/b", kCode}},
      {"title with a drive", {L"Uninst.exe", kKeyName, L"C:x", kCode}},
      {"title with a wildcard", {L"Uninst.exe", kKeyName, L"Lock*", kCode}},
      {"title with a question mark", {L"Uninst.exe", kKeyName, L"Lock?", kCode}},
      {"title with a quote", {L"Uninst.exe", kKeyName, L"Lock\"", kCode}},
      {"title with angle brackets", {L"Uninst.exe", kKeyName, L"<Lock>", kCode}},
      {"title with a bar", {L"Uninst.exe", kKeyName, L"Lock|x", kCode}},
      {"title with a control character", {L"Uninst.exe", kKeyName, L"Lock\tx", kCode}},
      {"title .", {L"Uninst.exe", kKeyName, L".", kCode}},
      {"title ..", {L"Uninst.exe", kKeyName, L"..", kCode}},
      {"title ending in a dot", {L"Uninst.exe", kKeyName, L"Lockmere.", kCode}},
      {"title ending in a blank", {L"Uninst.exe", kKeyName, L"Lockmere ", kCode}},
      {"title longer than the setup program's", {L"Uninst.exe", kKeyName, longTitle, kCode}},
      {"switch of the working copy without handles", {L"Uninst.exe", L"/continue", kKeyName, kTitle, kCode}},
  };
  for (const auto& c : cases) {
    UninstallRequest request;
    EXPECT_EQ(Parse(c.args, &request), UninstallRole::kRefused) << c.why;
  }
}

TEST(UninstallArguments, TheWorkingCopyNeedsAPipeAndAProcessItWasGiven) {
  HANDLE reading = nullptr, writing = nullptr;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  HANDLE self = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                              FALSE, 0));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto number = [](HANDLE h) { return std::to_wstring(reinterpret_cast<ULONG_PTR>(h)); };

  UninstallRequest request;
  ASSERT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), kKeyName, kTitle, kCode}, &request),
            UninstallRole::kWorkingCopy);
  EXPECT_EQ(request.reportPipe, writing);
  EXPECT_EQ(request.firstProcess, self);
  EXPECT_STREQ(request.title, kTitle);

  const struct {
    const char* why;
    std::wstring pipe, process;
  } refused[] = {
      {"not a number", L"pipe", number(self)},
      {"a sign", L"-" + number(writing), number(self)},
      {"trailing text", number(writing) + L"x", number(self)},
      {"zero", L"0", number(self)},
      {"a handle this process does not have", L"1048572", number(self)},
      {"an event where the pipe belongs", number(event), number(self)},
      {"no process", number(writing), L"1048572"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", r.pipe, r.process, kKeyName, kTitle, kCode}, &request),
              UninstallRole::kRefused)
        << r.why;
  }
  // The names are checked as for the registered command.
  EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), kKeyName, L"a\\b", kCode}, &request),
            UninstallRole::kRefused);
  CloseHandle(event);
  CloseHandle(self);
  CloseHandle(reading);
  CloseHandle(writing);
}

// ---- The registration ----

const wchar_t kTestKeyName[] = L"VELTO_UninstTestVer.1";
const wchar_t kTestKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO_UninstTestVer.1";

class UninstallRegistration : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKeyPath); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKeyPath); }

  static void Write(const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

TEST_F(UninstallRegistration, ReadsTheTwoValuesItTrusts) {
  Registration registration;
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration)) << "no key";
  Write(L"DisplayName", kTitle);
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration)) << "no InstallLocation";
  Write(L"InstallLocation", L"C:\\Program Files\\VELTO\\Quillon_Ver.5.1.0");
  ASSERT_TRUE(ReadRegistration(kTestKeyName, &registration));
  EXPECT_STREQ(registration.installFolder, L"C:\\Program Files\\VELTO\\Quillon_Ver.5.1.0");
  EXPECT_STREQ(registration.displayName, kTitle);

  // A number where the folder belongs, or a folder too long for the buffer, is not trusted.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD number = 5;
  RegSetValueExW(key, L"InstallLocation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration));
  Write(L"InstallLocation", L"C:\\" + std::wstring(kFolderCapacity, L'x'));
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration));
}

TEST_F(UninstallRegistration, DeletesOnlyItsOwnKey) {
  Write(L"DisplayName", kTitle);
  HKEY uninstall = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ, &uninstall),
            ERROR_SUCCESS);
  DWORD before = 0, after = 0;
  RegQueryInfoKeyW(uninstall, nullptr, nullptr, nullptr, &before, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  EXPECT_EQ(DeleteRegistration(kTestKeyName), ERROR_SUCCESS);
  RegQueryInfoKeyW(uninstall, nullptr, nullptr, nullptr, &after, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(uninstall);
  EXPECT_EQ(after, before - 1);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(DeleteRegistration(kTestKeyName), ERROR_SUCCESS) << "an entry already gone";

  wchar_t described[512];
  ASSERT_TRUE(DescribeRegistration(kTestKeyName, described, 512));
  EXPECT_STREQ(described,
               L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO_UninstTestVer.1");
}

TEST(UninstallFolders, SameFolderIgnoresCaseAndATrailingSeparatorOnly) {
  const std::wstring temp = TempFolder() + L"SameFolderProbe";
  CreateDirectoryW(temp.c_str(), nullptr);
  EXPECT_TRUE(SameFolder(temp.c_str(), (temp + L"\\").c_str()));
  std::wstring upper = temp;
  CharUpperW(&upper[0]);
  EXPECT_TRUE(SameFolder(temp.c_str(), upper.c_str()));
  EXPECT_FALSE(SameFolder(temp.c_str(), (temp + L"2").c_str()));
  EXPECT_FALSE(SameFolder(temp.c_str(), (temp + L"\\sub").c_str()));
  EXPECT_FALSE(SameFolder(L"C:\\Program Files\\VELTO", L"C:\\Program Files"));
  RemoveDirectoryW(temp.c_str());
}

// ---- What is removed and what is kept ----

const std::vector<std::wstring> kTree = InstalledFiles();

class UninstallRemoval : public ::testing::Test {
 protected:
  std::wstring base_, vendor_, install_;

  void SetUp() override {
    base_ = TempFolder() + L"uninst-removal";
    RemoveTree(base_);
    vendor_ = base_ + L"\\VELTO";
    install_ = vendor_ + L"\\Quillon_Ver.5.1.0";
    for (const std::wstring& folder : {base_, vendor_, install_}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& folder : LayoutFolders()) {
      ASSERT_TRUE(CreateDirectoryW((install_ + L"\\" + folder).c_str(), nullptr));
    }
    for (const std::wstring& name : kTree) ASSERT_TRUE(WriteAll(install_ + L"\\" + name, "x"));
  }
  void TearDown() override { RemoveTree(base_); }
};

TEST_F(UninstallRemoval, TheWholeTreeGoesAndTheVendorFolderWithIt) {
  // A file the user made read-only is removed all the same; so is a root copy the layout left.
  SetFileAttributesW((install_ + L"\\Readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen.exe", "left by the layout"));
  RemovalReport report;
  RemoveInstalledFiles(install_.c_str(), &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.kept.count, 0) << report.kept.text;
  EXPECT_EQ(FolderEntries(install_), std::vector<std::wstring>{L"Uninst.exe"}) << "only the running uninstaller";

  RemoveInstallFolder(install_.c_str(), nullptr, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.atRestart.count, 0);
  EXPECT_FALSE(Exists(install_));
  EXPECT_FALSE(Exists(vendor_));
  EXPECT_TRUE(IsFolder(base_)) << "nothing above the vendor folder";
}

TEST_F(UninstallRemoval, AFileOfTheUsersStaysWithTheFoldersThatHoldIt) {
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen\\extra\\my notes.txt", "mine"));
  RemovalReport report;
  RemoveInstalledFiles(install_.c_str(), &report);
  RemoveInstallFolder(install_.c_str(), nullptr, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(ReadAll(install_ + L"\\Tallen\\extra\\my notes.txt"), std::vector<unsigned char>({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(FolderEntries(install_ + L"\\Tallen\\extra"), std::vector<std::wstring>{L"my notes.txt"});
  EXPECT_EQ(FolderEntries(install_ + L"\\Tallen"), std::vector<std::wstring>{L"extra"});
  EXPECT_EQ(FolderEntries(install_), std::vector<std::wstring>{L"Tallen"}) << "Morrow and the uninstaller went";
  EXPECT_EQ(report.kept.count, 3) << report.kept.text;  // Tallen\extra, Tallen, the install folder
  EXPECT_NE(wcsstr(report.kept.text, (install_ + L"\\Tallen\\extra").c_str()), nullptr);
  EXPECT_TRUE(IsFolder(vendor_));
}

TEST_F(UninstallRemoval, AFileInUseIsNamedAndTheRestGoes) {
  const std::wstring held = install_ + L"\\Tallen\\Tallen.exe";
  HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  RemovalReport report;
  RemoveInstalledFiles(install_.c_str(), &report);
  CloseHandle(open);
  EXPECT_EQ(report.failed.count, 1);
  EXPECT_STREQ(report.failed.text, (L"\n" + held).c_str());
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(install_ + L"\\Lockmere.exe"));
  EXPECT_FALSE(Exists(install_ + L"\\Morrow"));
  EXPECT_FALSE(Exists(install_ + L"\\Tallen\\extra"));
}

TEST_F(UninstallRemoval, OnlyAnEmptyFolderNamedVELTOIsTakenAsTheVendorFolder) {
  // Another product of the maker keeps the vendor folder.
  ASSERT_TRUE(CreateDirectoryW((vendor_ + L"\\Other_Ver.1").c_str(), nullptr));
  RemovalReport report;
  RemoveInstalledFiles(install_.c_str(), &report);
  RemoveInstallFolder(install_.c_str(), nullptr, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_FALSE(Exists(install_));
  EXPECT_TRUE(IsFolder(vendor_ + L"\\Other_Ver.1"));

  // An install folder elsewhere never takes its parent with it.
  const std::wstring other = base_ + L"\\Elsewhere";
  const std::wstring folder = other + L"\\Quillon_Ver.5.1.0";
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(folder + L"\\Uninst.exe", "x"));
  RemovalReport second;
  RemoveInstallFolder(folder.c_str(), nullptr, &second);
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(IsFolder(other));
}

TEST_F(UninstallRemoval, AnUninstallerThatStaysInUseGoesAtTheNextRestart) {
  ForgetPendingRenames();
  const std::wstring uninstaller = install_ + L"\\Uninst.exe";
  RemovalReport report;
  RemoveInstalledFiles(install_.c_str(), &report);
  HANDLE open = CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  RemoveInstallFolder(install_.c_str(), nullptr, &report);
  CloseHandle(open);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.atRestart.count, 2) << report.atRestart.text;  // the uninstaller, then its folder
  const std::wstring pending = PendingRenames();
  size_t file = pending.find(uninstaller + L"||");
  size_t folder = pending.find(install_ + L"||");
  EXPECT_NE(file, std::wstring::npos) << "scheduled: " << std::string(pending.begin(), pending.end());
  EXPECT_NE(folder, std::wstring::npos);
  EXPECT_LT(file, folder) << "the file goes before its folder";
  EXPECT_TRUE(IsFolder(vendor_)) << "the vendor folder is not empty yet";
  ForgetPendingRenames();
}

// ---- Texts ----

TEST(UninstallTexts, ListsHoldWholeNamesWithinTheirBuffer) {
  ItemList list;
  std::wstring item(300, L'p');
  std::wstring six;
  for (int i = 0; i < 6; ++i) six += L"\n" + item;  // 6 x 301 characters fit in 2,048 with the mark
  for (int i = 0; i < 20; ++i) AddItem(&list, item.c_str());
  EXPECT_EQ(list.count, 20);
  EXPECT_TRUE(list.cut);
  EXPECT_EQ(std::wstring(list.text), six + L"\n...");

  ItemList small;
  AddItem(&small, L"C:\\a");
  AddItem(&small, L"C:\\b");
  EXPECT_FALSE(small.cut);
  EXPECT_STREQ(small.text, L"\nC:\\a\nC:\\b");
}

TEST(UninstallTexts, ComeInTheUsersLanguage) {
  EXPECT_EQ(PRIMARYLANGID(UiLanguage()), g_japanese ? LANG_JAPANESE : LANG_ENGLISH);
  wchar_t text[512];
  FormatUiText(IDS_CONFIRM, kTitle, text, 512);
  EXPECT_STREQ(text, g_japanese ? L"Lockmere Ver.5.1.0 とそのすべてのコンポーネントをコンピュータから削除しますか?"
                                : L"Do you want to remove Lockmere Ver.5.1.0 and all of its components from your computer?");
  LoadUiText(IDS_UNINSTALLER_CAPTION, text, 512);
  EXPECT_STREQ(text, g_japanese ? L"アンインストーラ" : L"Uninstaller");
  // The last text of the table, and one that does not fit its buffer.
  LoadUiText(IDS_NOT_REMOVED, text, 512);
  EXPECT_NE(text[0], L'\0');
  LoadUiText(IDS_CONFIRM, text, 8);
  EXPECT_STREQ(text, L"");
  LoadUiText(999, text, 512);
  EXPECT_STREQ(text, L"");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_japanese = JapaneseUiRequested(argc, argv);
  return RUN_ALL_TESTS();
}
