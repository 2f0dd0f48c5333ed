// The installation worker with a payload table whose first and last rows are files without a
// role: the shortcuts and the uninstall entry still name the main application and the
// uninstaller, found by their roles in the list, and the extra files are installed like any other.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/product_version.h"
#include "worker_harness.h"

// This program's payload table, linked in place of the product's: a file before the product's
// rows and one appended after them, the obvious place for a new file.
#define QUILLON_TEST_ENTRY(resourceName, fileName, variants, role) \
  {resourceName, fileName, static_cast<PayloadRole>(role)},
const PayloadEntry g_PayloadTable[] = {
    {L"NOTES.TXT", L"Notes.txt", kRoleNone},
    QUILLON_PAYLOAD_ROWS(QUILLON_TEST_ENTRY)  // the product's rows, the roles where the list gives them
    {L"CHANGELOG.TXT", L"Changelog.txt", kRoleNone},
    {nullptr, nullptr, kRoleNone}};
#undef QUILLON_TEST_ENTRY

namespace {

const wchar_t* const kTitle = expected::kProductTitle;
const wchar_t* const kUninstallKey = expected::kUninstallKeyPath;

std::wstring ValueOf(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return L"(no entry)";
  wchar_t text[1024] = L"";
  DWORD type = 0, bytes = sizeof text - sizeof(wchar_t);
  LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"(no value)";
}

class RolesAnywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    vendor_ = SpecialFolder(CSIDL_PROGRAM_FILES) + L"\\VELTO";
    install_ = vendor_ + L"\\" + expected::kInstallFolderName;
    startMenuLink_ = SpecialFolder(CSIDL_PROGRAMS) + L"\\" + kTitle + L".lnk";
    desktopLink_ = SpecialFolder(CSIDL_DESKTOP) + L"\\" + kTitle + L".lnk";
    staging_ = TempFolder() + L"quillon-roles-test-staging";
    CleanMachineState();
    wcscpy_s(g_ProductTitle, kProductTitleCapacity, kTitle);
    g_ReportWindow = CreateReportWindow();
    ASSERT_NE(g_ReportWindow, nullptr);

    // The product's samples under their names, and the two extra files.
    RemoveTree(staging_);
    ASSERT_TRUE(CreateDirectoryW(staging_.c_str(), nullptr));
    for (const PayloadRow& row : PayloadRows()) {
      const std::wstring folder = row.variants ? std::wstring(DefaultInterfaceLanguage().folder) + L"\\" : L"";
      std::wstring sample = BuildPath((L"payload\\" + folder).c_str()) + row.fileName;
      ASSERT_TRUE(CopyFileW(sample.c_str(), (staging_ + L"\\" + row.fileName).c_str(), FALSE));
    }
    ASSERT_TRUE(WriteAll(staging_ + L"\\Notes.txt", "notes"));
    ASSERT_TRUE(WriteAll(staging_ + L"\\Changelog.txt", "changes"));
    Failure failure;
    ASSERT_TRUE(HoldFolder(staging_.c_str(), &g_TestStaging, &failure));
  }
  void TearDown() override {
    CleanMachineState();
    ReleaseHeldFolder(&g_TestStaging, false);
    RemoveTree(staging_);
    DestroyWindow(g_ReportWindow);
  }
  void CleanMachineState() {
    RemoveTree(vendor_);
    RemoveTree(startMenuLink_);
    RemoveTree(desktopLink_);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  }

  std::wstring vendor_, install_, startMenuLink_, desktopLink_, staging_;
};

TEST_F(RolesAnywhere, ShortcutsAndEntryNameTheFilesOfTheirRoles) {
  ASSERT_NE(_wcsicmp(g_PayloadTable[0].fileName, L"Lockmere.exe"), 0) << "the first row has no role here";
  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);

  const std::wstring application = install_ + L"\\Lockmere.exe";
  const std::wstring command = L"\"" + install_ + L"\\Uninst.exe\" \"" + expected::kUninstallKeyName + L"\" \"" + kTitle +
                               L"\" \"" + expected::kUninstallCode + L"\"";
  EXPECT_EQ(ValueOf(L"UninstallString"), command);
  EXPECT_EQ(ValueOf(L"QuietUninstallString"), command + L" /quiet");
  EXPECT_EQ(ValueOf(L"DisplayIcon"), application);
  for (const std::wstring& path : {startMenuLink_, desktopLink_}) {
    LinkFields link = ReadLink(path);
    ASSERT_TRUE(link.loaded) << std::string(path.begin(), path.end());
    EXPECT_EQ(link.target, application);
  }
  // The extra rows are payload rows like the others.
  EXPECT_EQ(ReadAll(install_ + L"\\Notes.txt"), ReadAll(staging_ + L"\\Notes.txt"));
  EXPECT_EQ(ReadAll(install_ + L"\\Changelog.txt"), ReadAll(staging_ + L"\\Changelog.txt"));
}

}  // namespace
