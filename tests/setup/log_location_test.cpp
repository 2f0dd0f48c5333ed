// Where the setup program's log may go: never inside the install folder, however the path is
// written, and anywhere else.
#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <string>

#include "log/chosen_log.h"
#include "log/install_log.h"
#include "setup/run_log.h"
#include "support/links.h"
#include "support/files.h"
#include "support/product_version.h"

namespace {

// The path comes back without a trailing separator, so callers add their own. The buffer starts
// out empty rather than uninitialised.
std::wstring ProgramFiles() {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
  return path;
}

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
  return text;
}

class LogLocation : public ::testing::Test {
 protected:
  void SetUp() override {
    vendor_ = ProgramFiles() + L"\\VELTO";
    install_ = vendor_ + L"\\" + expected::kInstallFolderName;
    createdVendor_ = CreateDirectoryW(vendor_.c_str(), nullptr) != FALSE;
    createdInstall_ = CreateDirectoryW(install_.c_str(), nullptr) != FALSE;
    ASSERT_TRUE(IsFolder(install_));
    GetCurrentDirectoryW(MAX_PATH, previous_);
  }
  void TearDown() override {
    SetCurrentDirectoryW(previous_);
    if (createdInstall_) RemoveDirectoryW(install_.c_str());
    if (createdVendor_) RemoveDirectoryW(vendor_.c_str());
  }
  std::wstring vendor_, install_;
  bool createdVendor_ = false, createdInstall_ = false;
  wchar_t previous_[MAX_PATH] = L"";
};

TEST_F(LogLocation, InsideTheInstallFolderHoweverWritten) {
  const std::wstring name = expected::kInstallFolderName;
  // Another version's folder whose name the install folder's starts with: the version without its last part.
  const std::wstring shorter = name.substr(0, name.rfind(L'.'));
  struct Case {
    const char* what;
    std::wstring path;
    bool inside;
  } cases[] = {
      {"a new file", install_ + L"\\setup.log", true},
      {"an installed file", install_ + L"\\Readme.txt", true},
      {"a component folder", install_ + L"\\Tallen\\extra\\setup.log", true},
      {"other letter case", Upper(install_) + L"\\SETUP.LOG", true},
      {"through a parent step", install_ + L"\\Tallen\\..\\setup.log", true},
      {"back in through the vendor folder", vendor_ + L"\\..\\VELTO\\" + name + L"\\a.log", true},
      {"forward slashes", ProgramFiles() + L"/VELTO/" + name + L"/a.log", true},
      {"the vendor folder", vendor_ + L"\\setup.log", false},
      {"a folder whose name only starts alike", install_ + L"x\\setup.log", false},
      {"another version's folder", vendor_ + L"\\" + shorter + L"\\setup.log", false},
      {"the temporary folder", TempFolder() + L"setup.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LogPathInInstallFolder(c.path.c_str()), c.inside);
  }
}

TEST_F(LogLocation, ARelativePathFromInsideTheInstallFolder) {
  ASSERT_TRUE(SetCurrentDirectoryW(install_.c_str()));
  EXPECT_TRUE(LogPathInInstallFolder(L"setup.log"));
  EXPECT_TRUE(LogPathInInstallFolder(L".\\logs\\setup.log"));
  // One step up from the install folder is the vendor folder, which counts as outside.
  EXPECT_FALSE(LogPathInInstallFolder(L"..\\setup.log"));
}

TEST_F(LogLocation, TheShortFormOfTheInstallFolder) {
  wchar_t shortForm[MAX_PATH];
  // Returns 0 on failure, the length without the terminator on success, and the needed size when
  // the buffer is too small, hence both bounds below.
  DWORD length = GetShortPathNameW(install_.c_str(), shortForm, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(LogPathInInstallFolder((std::wstring(shortForm) + L"\\setup.log").c_str()))
      << std::string(shortForm, shortForm + length);
}

// However a log inside the install folder is spelled, what it opens decides: refused, with the
// installed file as it was and nothing new in the folder.
TEST_F(LogLocation, JudgedByWhatItOpensHoweverSpelled) {
  const std::wstring readme = install_ + L"\\Readme.txt";
  ASSERT_TRUE(WriteAll(readme, "installed"));
  const std::wstring name = expected::kInstallFolderName;
  const std::wstring link = TempFolder() + L"log-location-link";
  const std::wstring secondName = TempFolder() + L"log-location-second-name.txt";
  RemoveTreeWithLinks(link);
  DeleteFileW(secondName.c_str());
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, link, install_));
  ASSERT_TRUE(CreateHardLinkW(secondName.c_str(), readme.c_str(), nullptr));
  const std::wstring drive = MapDriveLetter(vendor_);
  ASSERT_FALSE(drive.empty()) << "no second drive letter for the vendor folder";
  struct Case {
    const char* what;
    std::wstring path;
    const wchar_t* folder;  // the current folder, or null
  } cases[] = {
      {"\\\\?\\ and an installed file", L"\\\\?\\" + readme, nullptr},
      {"\\\\?\\ and a new file", L"\\\\?\\" + install_ + L"\\new.log", nullptr},
      {"another drive letter, an installed file", drive + L"\\" + name + L"\\Readme.txt", nullptr},
      {"another drive letter, a new file", drive + L"\\" + name + L"\\new.log", nullptr},
      {"a folder link, an installed file", link + L"\\Readme.txt", nullptr},
      {"a folder link, a new file", link + L"\\new.log", nullptr},
      {"a second name of an installed file", secondName, nullptr},
      {"relative, an installed file", L"Readme.txt", install_.c_str()},
      {"relative, a new file", L"new.log", install_.c_str()},
      {"relative through the vendor folder", L"..\\" + name + L"\\new.log", install_.c_str()},
      {"Wine's Z:, an installed file", WineUnixDrivePath(readme), nullptr},
      {"Wine's Z:, a new file", WineUnixDrivePath(install_ + L"\\new.log"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path.empty()) continue;  // Z: is Wine's alone
    if (c.folder) {
      ASSERT_TRUE(SetCurrentDirectoryW(c.folder));
    }
    EXPECT_TRUE(LogPathInInstallFolder(c.path.c_str()));
    EXPECT_EQ(OpenChosenLog(c.path.c_str()), ChosenLog::kInInstallFolder);
    EXPECT_FALSE(InstallLogOpen());
    CloseInstallLog();
    SetCurrentDirectoryW(previous_);
    EXPECT_EQ(ReadAll(readme), std::vector<unsigned char>({'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'd'}));
    EXPECT_FALSE(Exists(install_ + L"\\new.log"));
  }
  // Beside them, a log elsewhere is written, however it is spelled.
  const std::wstring outside = TempFolder() + L"log-location-outside.log";
  for (const std::wstring& path : {outside, L"\\\\?\\" + outside, WineUnixDrivePath(outside)}) {
    if (path.empty()) continue;
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    EXPECT_FALSE(LogPathInInstallFolder(path.c_str()));
    EXPECT_EQ(OpenChosenLog(path.c_str()), ChosenLog::kOpened);
    EXPECT_TRUE(InstallLogOpen());
    CloseInstallLog();
    EXPECT_TRUE(DeleteFileW(outside.c_str()));
  }
  UnmapDriveLetter(drive);
  RemoveTreeWithLinks(link);
  DeleteFileW(secondName.c_str());
  DeleteFileW(readme.c_str());
}

}  // namespace
