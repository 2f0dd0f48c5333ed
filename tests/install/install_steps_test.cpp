// The installed folder layout and the shortcut operations on their own, in folders of the test.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/layout.h"
#include "install/link_check.h"
#include "install/shortcut.h"
#include "install_support.h"
#include "identity/resource_strings.h"
#include "support/links.h"
#include "support/product_version.h"

namespace {

const wchar_t* const kTitle = expected::kProductTitle;

// ---- Layout ----

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder() + L"quillon-layout-test";
    ASSERT_TRUE(CopySamplesTo(folder_));  // the seventeen files flat, as the copy loop leaves them
    // The journal is opened by the member's constructor, before SetUp runs, and a constructor
    // cannot use ASSERT, so its result is checked here.
    ASSERT_TRUE(journal_.begun);
  }
  void TearDown() override { RemoveTree(folder_); }

  std::wstring folder_;
  // Holds a second copy of the samples as the staging folder. It is destroyed after TearDown, so
  // the journal is still open while folder_ is removed.
  JournalScope journal_{TempFolder() + L"quillon-layout-test-staging"};
};

TEST_F(Layout, ArrangesTheComponentsIntoTheirFolders) {
  EXPECT_EQ(ArrangeInstalledLayout(&journal_.run, folder_.c_str()), 1);
  EXPECT_EQ(Tree(folder_), InstalledTree());
  // Moved and duplicated files keep their bytes.
  for (std::wstring path : {L"Tallen\\Tallen.exe", L"Tallen\\extra\\setting.ini",
                                   L"Tallen\\extra\\QuillonSvc_Setup.exe", L"Morrow\\extra\\japanese.ini"}) {
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    EXPECT_EQ(ReadAll(folder_ + L"\\" + path), ReadAll(BuildPath(L"payload\\") + name));
  }
}

TEST_F(Layout, ReusesExistingFoldersAndReplacesTheirFiles) {
  ASSERT_EQ(ArrangeInstalledLayout(&journal_.run, folder_.c_str()), 1);
  ASSERT_TRUE(WriteAll(folder_ + L"\\Morrow\\extra\\default.ini", "earlier"));
  ASSERT_TRUE(CopySamplesTo(folder_ + L".next"));
  // The copy loop of a second installation puts the seventeen files into the root again.
  for (int row = 0; row < kPayloadCount; ++row) {
    std::wstring name = g_PayloadTable[row].fileName;
    ASSERT_TRUE(CopyFileW((folder_ + L".next\\" + name).c_str(), (folder_ + L"\\" + name).c_str(), FALSE));
  }
  RemoveTree(folder_ + L".next");

  EXPECT_EQ(ArrangeInstalledLayout(&journal_.run, folder_.c_str()), 1);
  EXPECT_EQ(Tree(folder_), InstalledTree());
  EXPECT_EQ(ReadAll(folder_ + L"\\Morrow\\extra\\default.ini"), ReadAll(BuildPath(L"payload\\default.ini")));
}

// A root file the step needs is missing: it stops there, keeping what it did before.
struct MissingCase {
  // Becomes the test's name suffix, so it must be unique and made of letters and digits.
  const char* name;
  const wchar_t* missing;
  std::vector<std::wstring> tree;  // everything the install folder holds afterwards
};

// Builds the listing expected from Tree: the payload names in the root except those in gone, plus
// added, sorted because Tree sorts. Names are matched exactly, and one in gone that the table
// lacks is ignored without notice.
std::vector<std::wstring> RootWithout(std::vector<std::wstring> gone, std::vector<std::wstring> added) {
  std::vector<std::wstring> tree;
  for (int row = 0; row < kPayloadCount; ++row) {
    std::wstring name = g_PayloadTable[row].fileName;
    if (std::find(gone.begin(), gone.end(), name) == gone.end()) tree.push_back(name);
  }
  tree.insert(tree.end(), added.begin(), added.end());
  return Sorted(tree);
}

class LayoutMissingFile : public Layout, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(LayoutMissingFile, StopsAtTheFirstFailingStep) {
  ASSERT_TRUE(DeleteFileW((folder_ + L"\\" + GetParam().missing).c_str()));
  EXPECT_EQ(ArrangeInstalledLayout(&journal_.run, folder_.c_str()), 0);
  EXPECT_EQ(Tree(folder_), GetParam().tree);
}

// The first component when finished, as Tree lists it, folders ending in a backslash. The program,
// setting.ini and the service setup are moved out of the root; the other three configuration files
// are copied and stay there too.
const std::vector<std::wstring> kTallenDone = {
    L"Tallen\\", L"Tallen\\Tallen.exe", L"Tallen\\extra\\", L"Tallen\\extra\\default.ini",
    L"Tallen\\extra\\english.ini", L"Tallen\\extra\\japanese.ini", L"Tallen\\extra\\setting.ini",
    L"Tallen\\extra\\QuillonSvc_Setup.exe"};

std::vector<std::wstring> Join(std::vector<std::wstring> a, const std::vector<std::wstring>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each gone list holds the deleted file and those already moved out of the root, but not the
// copied ones. For Morrow.exe, seventeen files less four leave thirteen, and the eight entries of
// kTallenDone plus the empty Morrow folder make twenty-two.
INSTANTIATE_TEST_SUITE_P(
    Steps, LayoutMissingFile,
    ::testing::Values(
        // step 2: an empty component folder
        MissingCase{"TallenExe", L"Tallen.exe", RootWithout({L"Tallen.exe"}, {L"Tallen\\"})},
        // step 4, third copy: two configuration files in the extra folder, setting.ini in the root
        MissingCase{"JapaneseIni", L"japanese.ini",
                    RootWithout({L"Tallen.exe", L"japanese.ini"},
                                {L"Tallen\\", L"Tallen\\Tallen.exe", L"Tallen\\extra\\", L"Tallen\\extra\\default.ini",
                                 L"Tallen\\extra\\english.ini"})},
        // step 5: the service setup program was never there
        MissingCase{"ServiceSetup", L"QuillonSvc_Setup.exe",
                    RootWithout({L"Tallen.exe", L"setting.ini", L"QuillonSvc_Setup.exe"},
                                {L"Tallen\\", L"Tallen\\Tallen.exe", L"Tallen\\extra\\", L"Tallen\\extra\\default.ini",
                                 L"Tallen\\extra\\english.ini", L"Tallen\\extra\\japanese.ini",
                                 L"Tallen\\extra\\setting.ini"})},
        // step 7: the first component complete, an empty second one
        MissingCase{"MorrowExe", L"Morrow.exe",
                    RootWithout({L"Tallen.exe", L"setting.ini", L"QuillonSvc_Setup.exe", L"Morrow.exe"},
                                Join(kTallenDone, {L"Morrow\\"}))}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

// ---- Shortcut paths ----

decltype(&SHGetFolderPathW) g_RealFolderPath = nullptr;
std::wstring g_FakeFolder;  // what the replaced folder query answers; empty: it fails

// Called through the import slot, so its signature and calling convention must match the real
// function. It ignores the folder id and answers the same for each one.
HRESULT WINAPI FakeFolderPath(HWND, int, HANDLE, DWORD, LPWSTR path) {
  if (g_FakeFolder.empty()) {
    path[0] = L'\0';
    return E_FAIL;
  }
  wcscpy_s(path, MAX_PATH, g_FakeFolder.c_str());
  return S_OK;
}

class ShortcutPath : public ::testing::Test {
 protected:
  void SetUp() override { wcscpy_s(g_ProductTitle, kProductTitleCapacity, kTitle); }
  void TearDown() override {
    // Without this, later tests in the program would still get the fake answer. The pointer is
    // null when the test replaced nothing.
    if (g_RealFolderPath) ReplaceImport("shell32.dll", "SHGetFolderPathW", AsVoid(g_RealFolderPath));
    g_RealFolderPath = nullptr;
  }
  // Call it at most once in a test: a second call would save the fake as the real function, and
  // TearDown would then restore the fake. SpecialFolder goes through the same import, so after
  // this it gives the fake folder as well.
  void AnswerFolderQueryWith(const std::wstring& folder) {
    g_FakeFolder = folder;
    g_RealFolderPath = FromVoid<decltype(&SHGetFolderPathW)>(
        ReplaceImport("shell32.dll", "SHGetFolderPathW", AsVoid(&FakeFolderPath)));
    ASSERT_NE(g_RealFolderPath, nullptr);
  }
};

TEST_F(ShortcutPath, IsTheTitleWithLnkInTheUsersFolder) {
  for (int csidl : {CSIDL_PROGRAMS, CSIDL_DESKTOP}) {
    wchar_t path[260];
    Failure failure;
    ASSERT_TRUE(ComposeShortcutPath(csidl, path, 260, &failure));
    EXPECT_EQ(std::wstring(path), SpecialFolder(csidl) + L"\\" + expected::kProductTitle + L".lnk");
    EXPECT_NE(SpecialFolder(csidl).find(L"C:\\users\\"), std::wstring::npos);
  }
}

TEST_F(ShortcutPath, FollowsTheTitleInAnyLanguage) {
  const wchar_t* const japanese = expected::kJapaneseTitle;
  wcscpy_s(g_ProductTitle, kProductTitleCapacity, japanese);
  wchar_t path[260];
  Failure failure;
  ASSERT_TRUE(ComposeShortcutPath(CSIDL_DESKTOP, path, 260, &failure));
  EXPECT_EQ(std::wstring(path), SpecialFolder(CSIDL_DESKTOP) + L"\\" + japanese + L".lnk");
}

TEST_F(ShortcutPath, FailsWhenTheFolderQueryFails) {
  AnswerFolderQueryWith(L"");
  wchar_t path[260];
  Failure failure;
  EXPECT_FALSE(ComposeShortcutPath(CSIDL_PROGRAMS, path, 260, &failure));
}

// Folder + "\" + title + ".lnk": 259 characters fit, 260 do not.
constexpr size_t kLongestFittingFolder = 259 - (1 + (sizeof expected::kProductTitle / sizeof(wchar_t) - 1) + 4);

// Folder + "\" + 18-character title + ".lnk" is folder + 23 characters; 259 fit, 260 do not.
struct FitCase {
  size_t folderLength;
  bool fits;
};

class ShortcutPathFit : public ShortcutPath, public ::testing::WithParamInterface<FitCase> {};

TEST_P(ShortcutPathFit, FailsRatherThanCutThePath) {
  std::wstring folder = L"C:\\" + std::wstring(GetParam().folderLength - 3, L'f');
  AnswerFolderQueryWith(folder);
  wchar_t path[260];
  Failure failure;
  EXPECT_EQ(ComposeShortcutPath(CSIDL_PROGRAMS, path, 260, &failure), GetParam().fits);
  if (GetParam().fits) {
    EXPECT_EQ(std::wstring(path), folder + L"\\" + expected::kProductTitle + L".lnk");
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortcutPathFit,
                         ::testing::Values(FitCase{kLongestFittingFolder, true}, FitCase{kLongestFittingFolder + 1, false},
                                           FitCase{255, false}));

// ---- CreateShortcut ----

class Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TempFolder() + L"quillon-shortcut-test";
    RemoveTree(folder_);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    target_ = BuildPath(L"payload\\Lockmere.exe");
  }
  void TearDown() override { RemoveTree(folder_); }

  // The common exit uninitialised COM: this thread can initialise it afresh.
  static void ExpectComUninitialised() {
    // CoInitialize gives S_FALSE on a thread where COM is still initialised, so S_OK shows that no
    // earlier call was left unbalanced.
    HRESULT hr = CoInitialize(nullptr);
    EXPECT_EQ(hr, S_OK);
    // S_FALSE also counts as an initialisation and needs its own CoUninitialize; a failure must
    // not have one.
    if (SUCCEEDED(hr)) CoUninitialize();
  }

  std::wstring folder_, target_;
  Failure failure;
};

TEST_F(Shortcut, SavesALinkThatRecordsOnlyTheTarget) {
  std::wstring link = folder_ + L"\\" + kTitle + L".lnk";
  EXPECT_EQ(CreateShortcut(link.c_str(), target_.c_str(), &failure), 1);
  ExpectComUninitialised();
  LinkFields fields = ReadLink(link);
  ASSERT_TRUE(fields.loaded);
  EXPECT_EQ(fields.target, target_);
  EXPECT_EQ(fields.arguments, L"");
  EXPECT_EQ(fields.workingDirectory, L"");
  EXPECT_EQ(fields.description, L"");
  EXPECT_EQ(fields.iconLocation, L"");
}

TEST_F(Shortcut, ReplacesAnExistingLink) {
  std::wstring link = folder_ + L"\\" + kTitle + L".lnk";
  ASSERT_TRUE(WriteForeignLink(link, L"C:\\windows\\notepad.exe", L"earlier"));
  EXPECT_EQ(CreateShortcut(link.c_str(), target_.c_str(), &failure), 1);
  LinkFields fields = ReadLink(link);
  ASSERT_TRUE(fields.loaded);
  EXPECT_EQ(fields.target, target_);
  EXPECT_EQ(fields.arguments, L"");
  EXPECT_EQ(fields.description, L"");
}

// A link that cannot be saved: 0, no file, and COM uninitialised all the same.
class ShortcutNotSaved : public Shortcut, public ::testing::WithParamInterface<std::wstring> {};

TEST_P(ShortcutNotSaved, ReturnsZeroThroughTheCommonExit) {
  std::wstring link = folder_ + GetParam();
  if (GetParam().find(L"taken") != std::wstring::npos) {
    ASSERT_TRUE(CreateDirectoryW(link.c_str(), nullptr));  // a folder of the link's name
  }
  EXPECT_EQ(CreateShortcut(link.c_str(), target_.c_str(), &failure), 0);
  ExpectComUninitialised();
  EXPECT_FALSE(ReadLink(link).loaded);
}

INSTANTIATE_TEST_SUITE_P(Paths, ShortcutNotSaved,
                         ::testing::Values(std::wstring(L"\\missing folder\\") + kTitle + L".lnk",
                                           std::wstring(L"\\taken.lnk")));

// ---- Links in the way ----

// A stand-in for Program Files holding an installed tree; one part of the way at a time replaced
// by a link (or junction) to a user's folder or file.
TEST(LinkCheck, EveryPartOfTheWayDownIsLookedAt) {
  const std::wstring top = TempFolder() + L"quillon-link-check";
  const std::wstring folder = std::wstring(L"VELTO\\") + expected::kInstallFolderName;
  const std::wstring install = top + L"\\" + folder;
  const std::wstring user = TempFolder() + L"quillon-link-check-user";
  const struct {
    const char* what;
    std::wstring replaced;  // relative to top; empty: no link
    LinkKind kind;
  } cases[] = {
      {"no link", L"", LinkKind::kFolder},
      {"the vendor folder", L"VELTO", LinkKind::kFolder},
      {"the install folder", folder, LinkKind::kJunction},
      {"a component folder", folder + L"\\Tallen", LinkKind::kFolder},
      {"a component's extra folder", folder + L"\\Morrow\\extra", LinkKind::kJunction},
      {"a file in the root", folder + L"\\Readme.txt", LinkKind::kFile},
      {"the uninstaller", folder + L"\\Uninst.exe", LinkKind::kFile},
      {"a file in a component folder", folder + L"\\Tallen\\extra\\setting.ini", LinkKind::kFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTreeWithLinks(top);
    RemoveTreeWithLinks(user);
    ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(user + L"\\mine.txt", "the user's"));
    ASSERT_TRUE(CreateDirectoryW((top + L"\\VELTO").c_str(), nullptr));
    ASSERT_TRUE(CopySamplesTo(install));
    JournalScope journal{TempFolder() + L"quillon-link-check-staging"};
    ASSERT_EQ(ArrangeInstalledLayout(&journal.run, install.c_str()), 1);
    std::wstring link;
    if (!c.replaced.empty()) {
      link = top + L"\\" + c.replaced;
      RemoveTree(link);
      const std::wstring target = c.kind == LinkKind::kFile ? user + L"\\mine.txt" : user;
      ASSERT_TRUE(MakeLink(c.kind, link, target));
    }
    wchar_t found[MAX_PATH] = L"";
    EXPECT_EQ(FindLinkInInstallPath(install.c_str(), found, MAX_PATH), !c.replaced.empty());
    EXPECT_EQ(std::wstring(found), link);
  }
  // Nothing installed yet: no link, nothing to look at.
  RemoveTreeWithLinks(top);
  ASSERT_TRUE(CreateDirectoryW(top.c_str(), nullptr));
  wchar_t found[MAX_PATH] = L"";
  EXPECT_FALSE(FindLinkInInstallPath(install.c_str(), found, MAX_PATH));
  RemoveTreeWithLinks(top);
  RemoveTreeWithLinks(user);
}

}  // namespace
