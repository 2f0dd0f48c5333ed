// Where the setup program's log may go: never inside the install folder, however the path is
// written, and anywhere else.
#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <string>

#include "setup/run_log.h"
#include "support/files.h"
#include "support/product_version.h"

namespace {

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
  EXPECT_FALSE(LogPathInInstallFolder(L"..\\setup.log"));
}

TEST_F(LogLocation, TheShortFormOfTheInstallFolder) {
  wchar_t shortForm[MAX_PATH];
  DWORD length = GetShortPathNameW(install_.c_str(), shortForm, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(LogPathInInstallFolder((std::wstring(shortForm) + L"\\setup.log").c_str()))
      << std::string(shortForm, shortForm + length);
}

}  // namespace
