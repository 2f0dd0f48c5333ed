// The installation worker against the prefix's real Program Files, user folders and registry.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/install_log.h"
#include "install/install_run.h"
#include "install/uninstall.h"
#include "machine_snapshot.h"
#include "support/local_date.h"
#include "support/product_version.h"
#include "worker_harness.h"

namespace {

const wchar_t* const kTitle = expected::kProductTitle;
const wchar_t* const kUninstallKey = expected::kUninstallKeyPath;
const wchar_t kUninstallList[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring BaseName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

// Another program's file at path, grown until its disk is full and then cut back by leave bytes,
// so that exactly that much stays free.
bool FillDiskLeaving(const std::wstring& path, LONGLONG leave) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string block(65536, 'f');
  DWORD written = 0;
  while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written == block.size()) {
  }
  LARGE_INTEGER size;
  bool cut = GetFileSizeEx(file, &size) != 0;
  size.QuadPart -= leave;
  cut = cut && SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return cut;
}

class Installation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    programFiles_ = SpecialFolder(CSIDL_PROGRAM_FILES);
    vendor_ = programFiles_ + L"\\VELTO";
    install_ = vendor_ + L"\\" + expected::kInstallFolderName;
    startMenuLink_ = SpecialFolder(CSIDL_PROGRAMS) + L"\\" + kTitle + L".lnk";
    desktopLink_ = SpecialFolder(CSIDL_DESKTOP) + L"\\" + kTitle + L".lnk";
    staging_ = TempFolder() + L"quillon-install-test-staging";
    stagedOk_ = StageSamples(staging_);
    wcscpy_s(g_ProductTitle, kProductTitleCapacity, kTitle);
    g_ReportWindow = CreateReportWindow();
  }
  static void TearDownTestSuite() {
    CleanMachineState();
    UnstageSamples(staging_);
    DestroyWindow(g_ReportWindow);
  }

  void SetUp() override {
    ASSERT_TRUE(stagedOk_);
    ASSERT_NE(g_ReportWindow, nullptr);
    CleanMachineState();
    ASSERT_FALSE(Exists(vendor_));
  }
  void TearDown() override { CleanMachineState(); }

  static void CleanMachineState() {
    RemoveTree(vendor_);
    RemoveTree(startMenuLink_);
    RemoveTree(desktopLink_);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  }

  static bool KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  static bool SameAsStaged(const std::wstring& installedRelative) {
    std::vector<unsigned char> installed = ReadAll(install_ + L"\\" + installedRelative);
    return !installed.empty() && installed == ReadAll(staging_ + L"\\" + BaseName(installedRelative));
  }

  static void ExpectCompleteLayout() {
    EXPECT_EQ(Tree(install_), InstalledTree());
    for (const std::wstring& path : InstalledTree()) {
      if (path.back() != L'\\') {
        EXPECT_TRUE(SameAsStaged(path)) << "content of " << std::string(path.begin(), path.end());
      }
    }
  }

  static DWORD StagedTotalSize() {
    DWORD total = 0;
    for (int row = 0; row < kPayloadCount; ++row) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW((staging_ + L"\\" + g_PayloadTable[row].fileName).c_str(), GetFileExInfoStandard, &data)) {
        total += data.nFileSizeLow;
      }
    }
    return total;
  }

  // What a file set to normal reads back as on this platform (Wine keeps the archive bit).
  static DWORD NormalAttributes() {
    std::wstring probe = TempFolder() + L"quillon-install-test-probe";
    WriteAll(probe, "probe");
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DWORD attributes = GetFileAttributesW(probe.c_str());
    DeleteFileW(probe.c_str());
    return attributes;
  }

  static std::wstring programFiles_, vendor_, install_, startMenuLink_, desktopLink_, staging_;
  static bool stagedOk_;
};
std::wstring Installation::programFiles_, Installation::vendor_, Installation::install_,
    Installation::startMenuLink_, Installation::desktopLink_, Installation::staging_;
bool Installation::stagedOk_ = false;

// ---- The uninstall key as it reads back ----

struct ExpectedValue {
  const wchar_t* name;
  DWORD type;
  std::wstring text;  // REG_SZ
  DWORD number;       // REG_DWORD
};

std::vector<ExpectedValue> ExpectedUninstallValues(const std::wstring& install, DWORD estimatedSize) {
  const std::wstring web = L"https://www.velto.example/";
  const std::wstring command = L"\"" + install + L"\\Uninst.exe\" \"" + expected::kUninstallKeyName + L"\" \"" + kTitle +
                               L"\" \"" + expected::kUninstallCode + L"\"";
  return {
      {L"DisplayName", REG_SZ, kTitle, 0},
      {L"UninstallString", REG_SZ, command, 0},
      {L"InstallLocation", REG_SZ, install, 0},
      {L"DisplayVersion", REG_SZ, expected::kVersionLabel, 0},
      {L"Publisher", REG_SZ, L"VELTO INC.", 0},
      {L"DisplayIcon", REG_SZ, install + L"\\Lockmere.exe", 0},
      {L"HelpLink", REG_SZ, web, 0},
      {L"URLInfoAbout", REG_SZ, web, 0},
      {L"URLUpdateInfo", REG_SZ, web, 0},
      {L"NoModify", REG_DWORD, L"", 1},
      {L"NoRepair", REG_DWORD, L"", 1},
      {L"EstimatedSize", REG_DWORD, L"", estimatedSize},
      {L"MajorVersion", REG_DWORD, L"", expected::kVersionMajor},
      {L"MinorVersion", REG_DWORD, L"", expected::kVersionMinor},
      // After the fourteen, for deployment tools.
      {L"QuietUninstallString", REG_SZ, command + L" /quiet", 0},
      {L"VersionMajor", REG_DWORD, L"", expected::kVersionMajor},
      {L"VersionMinor", REG_DWORD, L"", expected::kVersionMinor},
      {L"InstallDate", REG_SZ, LocalDate(), 0},
  };
}

DWORD ExpectedBytes(const ExpectedValue& value) {
  return value.type == REG_SZ ? static_cast<DWORD>(value.text.size() * 2 + 2) : 4;
}

// The value as RegQueryValueExW reads it back: type, byte count and data.
void ExpectStoredValue(HKEY key, const ExpectedValue& expected) {
  SCOPED_TRACE(std::string(expected.name, expected.name + wcslen(expected.name)));
  BYTE data[4096] = {};
  DWORD type = 0, bytes = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, expected.name, nullptr, &type, data, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, expected.type);
  EXPECT_EQ(bytes, ExpectedBytes(expected));
  if (expected.type == REG_SZ) {
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data)), expected.text);
  } else {
    DWORD number = 0;
    memcpy(&number, data, sizeof number);
    EXPECT_EQ(number, expected.number);
  }
}

DWORD ValueCount(HKEY key) {
  DWORD values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  return values;
}

// The writes the code asked for: one call per value, in the table's order, with the byte count
// it passed (Wine would add a forgotten terminator when storing, so the read-back cannot show it).
void ExpectRecordedWrites(const std::vector<ExpectedValue>& expected) {
  ASSERT_EQ(g_Recording.keyCreations, 1);
  EXPECT_EQ(g_Recording.root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(g_Recording.subkey, kUninstallKey);
  EXPECT_EQ(g_Recording.access, static_cast<REGSAM>(KEY_ALL_ACCESS));  // and so no registry-view flag
  EXPECT_EQ(g_Recording.options, static_cast<DWORD>(REG_OPTION_NON_VOLATILE));
  EXPECT_FALSE(g_Recording.securityAttributes);
  ASSERT_EQ(g_Recording.writes.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ValueWrite& write = g_Recording.writes[i];
    SCOPED_TRACE(std::string(expected[i].name, expected[i].name + wcslen(expected[i].name)));
    EXPECT_EQ(write.name, expected[i].name);
    EXPECT_EQ(write.type, expected[i].type);
    EXPECT_EQ(write.bytes, ExpectedBytes(expected[i]));
    if (expected[i].type == REG_SZ && write.bytes >= 2) {
      EXPECT_EQ(write.data[write.bytes - 1], 0);
      EXPECT_EQ(write.data[write.bytes - 2], 0);
    }
  }
  EXPECT_EQ(g_Recording.keyCloses, 1);
}

// ---- A first installation: one run, looked at from every side ----

class FirstInstallation : public Installation {
 protected:
  static void SetUpTestSuite() {
    Installation::SetUpTestSuite();
    CleanMachineState();
    vendorBefore_ = Exists(vendor_);
    run_ = RunWorker();
    recording_ = g_Recording;
  }
  // One run serves every test of this suite: nothing is cleaned between them.
  void SetUp() override { ASSERT_TRUE(stagedOk_); }
  void TearDown() override {}

  static WorkerRun run_;
  static Recording recording_;
  static bool vendorBefore_;
};
WorkerRun FirstInstallation::run_;
Recording FirstInstallation::recording_;
bool FirstInstallation::vendorBefore_ = true;

TEST_F(FirstInstallation, ReportsSuccessOnceNoSoonerThanOneSecondAfterTheEntryIsClosed) {
  ExpectSingleReport(run_, WM_INSTALL_SUCCEEDED);
  ASSERT_EQ(recording_.keyCloses, 1);
  EXPECT_GE(run_.reports[0].at - recording_.keyClosedAt, 1000.0);
}

TEST_F(FirstInstallation, CreatesBothFolderLevelsUnderProgramFiles) {
  EXPECT_EQ(programFiles_, L"C:\\Program Files");
  EXPECT_FALSE(vendorBefore_);
  EXPECT_TRUE(IsFolder(vendor_));
  EXPECT_TRUE(IsFolder(install_));
  EXPECT_EQ(FolderEntries(vendor_), std::vector<std::wstring>{expected::kInstallFolderName});
}

TEST_F(FirstInstallation, LeavesExactlyTheInstalledTree) { ExpectCompleteLayout(); }

TEST_F(FirstInstallation, RootFilesHaveOnlyTheNormalAttribute) {
  DWORD normal = NormalAttributes();
  for (const std::wstring& name : kRootFiles) {
    EXPECT_EQ(GetFileAttributesW((install_ + L"\\" + name).c_str()), normal) << std::string(name.begin(), name.end());
  }
}

TEST_F(FirstInstallation, BothShortcutsStartTheInstalledApplicationAndNothingElse) {
  EXPECT_EQ(recording_.linkObjects, 2);
  for (const std::wstring& path : {startMenuLink_, desktopLink_}) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    LinkFields link = ReadLink(path);
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.target, install_ + L"\\Lockmere.exe");
    EXPECT_EQ(link.arguments, L"");
    EXPECT_EQ(link.workingDirectory, L"");
    EXPECT_EQ(link.description, L"");
    EXPECT_EQ(link.iconLocation, L"");
  }
  // Each lies directly in its folder, the only entry there that carries the title.
  for (int csidl : {CSIDL_PROGRAMS, CSIDL_DESKTOP}) {
    int named = 0;
    for (const std::wstring& name : FolderEntries(SpecialFolder(csidl))) named += name.rfind(kTitle, 0) == 0;
    EXPECT_EQ(named, 1) << "folder " << csidl;
  }
}

TEST_F(FirstInstallation, UninstallKeyHoldsExactlyTheFourteenValues) {
  std::vector<ExpectedValue> expected = ExpectedUninstallValues(install_, StagedTotalSize() >> 10);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ValueCount(key), 18u);
  for (const ExpectedValue& value : expected) ExpectStoredValue(key, value);
  RegCloseKey(key);
}

TEST_F(FirstInstallation, UninstallValuesWrittenInOrderWithTheirByteCounts) {
  g_Recording = recording_;
  ExpectRecordedWrites(ExpectedUninstallValues(install_, StagedTotalSize() >> 10));
  // The two byte counts the platform's readers are most particular about.
  ASSERT_EQ(recording_.writes.size(), 18u);
  // DisplayName and DisplayVersion: their characters and the NUL.
  EXPECT_EQ(recording_.writes[0].bytes, sizeof expected::kProductTitle);
  EXPECT_EQ(recording_.writes[3].bytes, sizeof expected::kVersionLabel);
}

TEST_F(FirstInstallation, TotalSizeIsTheSumOfTheSeventeenRootCopies) {
  DWORD total = StagedTotalSize();
  ASSERT_GT(total, 3u * 1024 * 1024);
  ASSERT_EQ(recording_.writes.size(), 18u);
  ASSERT_EQ(recording_.writes[11].name, L"EstimatedSize");
  DWORD estimated = 0;
  memcpy(&estimated, recording_.writes[11].data.data(), sizeof estimated);
  EXPECT_EQ(estimated, total >> 10);
}

// ---- Installing again over an earlier installation ----

TEST_F(Installation, SecondInstallationReusesFoldersReplacesFilesLinksAndValues) {
  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);

  // What an earlier installation and the user may have left: read-only and changed root files,
  // a changed component file, foreign shortcuts, stale and foreign values.
  for (const std::wstring& name : kRootFiles) {
    std::wstring path = install_ + L"\\" + name;
    ASSERT_TRUE(WriteAll(path, "earlier installation"));
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  }
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen\\Tallen.exe", "earlier installation"));
  ASSERT_TRUE(WriteForeignLink(startMenuLink_, L"C:\\windows\\notepad.exe", L"earlier"));
  ASSERT_TRUE(WriteForeignLink(desktopLink_, L"C:\\windows\\notepad.exe", L"earlier"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const wchar_t stale[] = L"Lockmere Ver.4.0.0";
  RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(stale), sizeof stale);
  const wchar_t foreign[] = L"kept by the platform";
  RegSetValueExW(key, L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign), sizeof foreign);
  RegCloseKey(key);

  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);

  // What was kept for an undo went once the installation stood.
  EXPECT_TRUE(FolderEntries(staging_ + L"\\backup").empty());
  EXPECT_EQ(g_LastOutcome.undoFailures, 0);
  ExpectCompleteLayout();
  DWORD normal = NormalAttributes();
  for (const std::wstring& name : kRootFiles) {
    EXPECT_EQ(GetFileAttributesW((install_ + L"\\" + name).c_str()), normal) << std::string(name.begin(), name.end());
  }
  for (const std::wstring& path : {startMenuLink_, desktopLink_}) {
    LinkFields link = ReadLink(path);
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.target, install_ + L"\\Lockmere.exe");
    EXPECT_EQ(link.arguments, L"");
    EXPECT_EQ(link.description, L"");
  }

  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ValueCount(key), 19u);
  for (const ExpectedValue& value : ExpectedUninstallValues(install_, StagedTotalSize() >> 10)) {
    ExpectStoredValue(key, value);
  }
  ExpectStoredValue(key, {L"Comments", REG_SZ, foreign, 0});
  RegCloseKey(key);

  // One entry of the product in the list.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallList, 0, KEY_READ, &key), ERROR_SUCCESS);
  int entries = 0;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (wcsncmp(name, L"VELTO_", 6) == 0) ++entries;
  }
  RegCloseKey(key);
  EXPECT_EQ(entries, 1);
}

// ---- The log of a run ----

// A log of the worker's own steps, written while the test runs it.
std::wstring WorkerLogPath() { return TempFolder() + L"quillon-install-test.log"; }

void StartWorkerLog() { ASSERT_TRUE(OpenInstallLog(WorkerLogPath().c_str())); }

std::string Utf8(const std::wstring& text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(length > 0 ? length - 1 : 0, '\0');
  if (length > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], length, nullptr, nullptr);
  return out;
}

// The log's text; no failure in it ever says "error 0".
std::string EndWorkerLog() {
  CloseInstallLog();
  std::vector<unsigned char> bytes = ReadAll(WorkerLogPath());
  DeleteFileW(WorkerLogPath().c_str());
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("error 0:"), std::string::npos) << "a failure reported as error 0:\n" << text;
  return text;
}

// The first failure line of the log, without its time.
std::string FirstFailureLine(const std::string& log) {
  size_t at = log.find("FAILED ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find("\r\n", at) - at);
}

std::string SystemText(DWORD error) {
  wchar_t text[512] = L"";
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
  return Utf8(std::wstring(text, length));
}

// "FAILED <step>: <path>: error <code>: <the system's text>"
std::string FailureLine(const char* step, const std::wstring& path, DWORD error) {
  return std::string("FAILED ") + step + ": " + Utf8(path) + ": error " + std::to_string(error) + ": " +
         SystemText(error);
}

// ---- Failures: one report, after the pause, and the machine as it was ----

MachineSnapshot Snapshot(const std::wstring& vendor, const std::wstring& startMenuLink, const std::wstring& desktopLink) {
  return TakeSnapshot({vendor, startMenuLink, desktopLink}, kUninstallKey);
}

#define EXPECT_SAME_MACHINE(before, after) \
  do {                                                                 \
    EXPECT_TRUE((before) == (after)) << SnapshotDifference(before, after); \
  } while (0)

// Nothing left of the run in the staging folder but the empty backup folder (the removal at the
// end takes that), and every undo step succeeded.
void ExpectCleanUndo(const std::wstring& staging) {
  EXPECT_EQ(g_LastOutcome.undoFailures, 0);
  EXPECT_TRUE(FolderEntries(staging + L"\\backup").empty());
}

// An earlier installation that the user has used: every file changed (some read-only or hidden),
// older shortcuts, an older entry with a value of the platform's own.
class OverInstallation : public Installation {
 protected:
  void SetUp() override {
    Installation::SetUp();
    ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);
    int n = 0;
    for (const std::wstring& path : InstalledFiles()) {
      std::wstring full = install_ + L"\\" + path;
      ASSERT_TRUE(WriteAll(full, "earlier " + std::to_string(n)));
      DWORD attributes = n % 3 == 0 ? FILE_ATTRIBUTE_READONLY : n % 3 == 1 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
      ASSERT_TRUE(SetFileAttributesW(full.c_str(), attributes));
      ++n;
    }
    ASSERT_TRUE(WriteAll(install_ + L"\\Tallen\\notes.txt", "the user's"));
    ASSERT_TRUE(WriteForeignLink(startMenuLink_, L"C:\\windows\\notepad.exe", L"earlier"));
    ASSERT_TRUE(WriteForeignLink(desktopLink_, L"C:\\windows\\notepad.exe", L"earlier"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const wchar_t name[] = L"Lockmere Ver.4.0.0";
    const wchar_t version[] = L"Ver.4.0.0";
    const wchar_t foreign[] = L"kept by the platform";
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
    RegSetValueExW(key, L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign), sizeof foreign);
    RegDeleteValueW(key, L"HelpLink");  // a value the earlier entry did not have
    RegCloseKey(key);
  }
};

// A file of the earlier installation held open, as a running component holds it.
class HeldOverInstallation : public OverInstallation, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(HeldOverInstallation, PutsEveryFileShortcutAndValueBackAsItWas) {
  const MachineSnapshot before = Snapshot(vendor_, startMenuLink_, desktopLink_);
  std::wstring held = install_ + L"\\" + GetParam();
  HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WorkerRun run = RunWorker();
  CloseHandle(file);

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(_wcsicmp(g_LastOutcome.failure.path, held.c_str()), 0) << "the failure names the file in use";
  EXPECT_EQ(g_LastOutcome.failure.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_SAME_MACHINE(before, Snapshot(vendor_, startMenuLink_, desktopLink_));
  ExpectCleanUndo(staging_);
}

INSTANTIATE_TEST_SUITE_P(InUse, HeldOverInstallation,
                         ::testing::Values(L"Tallen.chm", L"Tallen\\Tallen.exe", L"Morrow\\extra\\default.ini"));

// A shortcut that cannot be saved fails after every file was replaced and the layout done.
TEST_F(OverInstallation, FailureAtTheDesktopShortcutRestoresTheStartMenuOneAndTheFiles) {
  ASSERT_TRUE(DeleteFileW(desktopLink_.c_str()));
  ASSERT_TRUE(CreateDirectoryW(desktopLink_.c_str(), nullptr));
  const MachineSnapshot before = Snapshot(vendor_, startMenuLink_, desktopLink_);
  WorkerRun run = RunWorker();

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(g_Recording.linkObjects, 2);
  EXPECT_SAME_MACHINE(before, Snapshot(vendor_, startMenuLink_, desktopLink_));
  ExpectCleanUndo(staging_);
  RemoveDirectoryW(desktopLink_.c_str());
}

// Failures of a first installation: everything the run made goes, what was there stays.
struct FirstFailureCase {
  const char* name;
  const wchar_t* blockedByFile;    // relative to the install folder: a file where a folder goes
  bool vendorBefore;               // VELTO exists already, another product's folder in it
  bool installBefore;              // the install folder exists already (VELTO with it)
};

class FailedFirstInstallation : public Installation, public ::testing::WithParamInterface<FirstFailureCase> {};

TEST_P(FailedFirstInstallation, LeavesOnlyWhatWasThereBefore) {
  const FirstFailureCase& c = GetParam();
  if (c.vendorBefore) {
    ASSERT_TRUE(CreateDirectoryW(vendor_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((vendor_ + L"\\Other Product").c_str(), nullptr));
    ASSERT_TRUE(WriteAll(vendor_ + L"\\Other Product\\other.exe", "another product"));
  }
  if (c.installBefore) {
    if (!c.vendorBefore) {
      ASSERT_TRUE(CreateDirectoryW(vendor_.c_str(), nullptr));
    }
    ASSERT_TRUE(CreateDirectoryW(install_.c_str(), nullptr));
  }
  if (c.blockedByFile[0]) {
    std::wstring blocker = install_ + L"\\" + c.blockedByFile;
    std::wstring parent = blocker.substr(0, blocker.find_last_of(L'\\'));
    if (parent != install_) {
      ASSERT_TRUE(CreateDirectoryW(parent.c_str(), nullptr));
    }
    ASSERT_TRUE(WriteAll(blocker, "the user's"));
  } else {
    ASSERT_TRUE(CreateDirectoryW(startMenuLink_.c_str(), nullptr));  // the shortcut's name taken
  }
  const MachineSnapshot before = Snapshot(vendor_, startMenuLink_, desktopLink_);
  WorkerRun run = RunWorker();

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  // The obstacle is named: the file where a folder goes, or the folder where the shortcut goes.
  const std::wstring obstacle = c.blockedByFile[0] ? install_ + L"\\" + c.blockedByFile : startMenuLink_;
  EXPECT_EQ(_wcsicmp(g_LastOutcome.failure.path, obstacle.c_str()), 0) << "the failure names " << Utf8(g_LastOutcome.failure.path);
  EXPECT_NE(g_LastOutcome.failure.error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_GE(run.reports[0].at - run.startedAt, 1000.0) << "the pause comes on the failure road too";
  EXPECT_SAME_MACHINE(before, Snapshot(vendor_, startMenuLink_, desktopLink_));
  EXPECT_EQ(Exists(vendor_), c.vendorBefore || c.installBefore);
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_FALSE(KeyExists());
  ExpectCleanUndo(staging_);
  RemoveDirectoryW(startMenuLink_.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailedFirstInstallation,
    ::testing::Values(FirstFailureCase{"StartMenuShortcut", L"", false, false},
                      FirstFailureCase{"StartMenuShortcutVendorWithoutInstallFolder", L"", true, false},
                      FirstFailureCase{"ComponentFolder", L"Tallen", false, true},
                      FirstFailureCase{"ComponentFolderVendorKept", L"Morrow", true, true},
                      FirstFailureCase{"ExtraFolder", L"Tallen\\extra", false, true},
                      FirstFailureCase{"SecondExtraFolder", L"Morrow\\extra", true, true}),
    [](const ::testing::TestParamInfo<FirstFailureCase>& info) { return info.param.name; });

// An undo step that cannot be done (a file this run created, opened by another program since)
// is retried, named, and the rest of the undo goes on; the report stays a failure.
TEST_F(Installation, UndoStepThatFailsIsNamedAndTheRestGoesOn) {
  ASSERT_TRUE(CreateDirectoryW(startMenuLink_.c_str(), nullptr));  // fails the run after the layout
  std::wstring held = install_ + L"\\Readme.txt";
  WorkerRun run = RunWorker(-1, held);
  ASSERT_NE(g_Recording.held, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> left = Tree(vendor_);
  CloseHandle(g_Recording.held);
  RemoveDirectoryW(startMenuLink_.c_str());

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(g_LastOutcome.undoFailures, 1);
  EXPECT_EQ(_wcsicmp(g_LastOutcome.undoFailure.path, held.c_str()), 0);
  EXPECT_EQ(g_LastOutcome.undoFailure.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Only the file in use and the folders that hold it are left.
  const std::wstring installFolder = expected::kInstallFolderName;
  EXPECT_EQ(left, (std::vector<std::wstring>{installFolder + L"\\", installFolder + L"\\Readme.txt"}));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_FALSE(KeyExists());
}

TEST_F(Installation, DestinationHeldOpenUndoesTheCopiesBeforeIt) {
  ASSERT_TRUE(CreateDirectoryW(vendor_.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(install_.c_str(), nullptr));
  const int heldRow = 5;  // Tallen.chm, as a running program would hold its file
  std::wstring held = install_ + L"\\" + g_PayloadTable[heldRow].fileName;
  HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  WorkerRun run = RunWorker();
  CloseHandle(file);

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(Tree(install_), std::vector<std::wstring>{L"Tallen.chm"});
  EXPECT_TRUE(ReadAll(held).empty());
  EXPECT_FALSE(Exists(startMenuLink_));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_FALSE(KeyExists());
  ExpectCleanUndo(staging_);
}

// The thread that StartInstallWorker starts, kept by the test (the worker closes its own handle).
HANDLE g_StartedThread = nullptr;
void* g_RealBeginThread = nullptr;

uintptr_t __cdecl KeepThread(void* security, unsigned stack, unsigned(__stdcall* start)(void*), void* argument,
                             unsigned flags, unsigned* id) {
  auto begin = FromVoid<decltype(&KeepThread)>(g_RealBeginThread);
  uintptr_t thread = begin(security, stack, start, argument, flags, id);
  if (thread) {
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(thread), GetCurrentProcess(), &g_StartedThread,
                    SYNCHRONIZE, FALSE, 0);
  }
  return thread;
}

// Also the road through StartInstallWorker: the detached thread reports all the same, once: its
// end, waited for, is the moment after which no second report can come.
TEST_F(Installation, VendorNameTakenByAFileFailsWithNothingCreated) {
  ASSERT_TRUE(WriteAll(vendor_, "not a folder"));
  g_Reports.clear();
  g_StartedThread = nullptr;
  g_RealBeginThread = ReplaceImport("msvcrt.dll", "_beginthreadex", AsVoid(&KeepThread));
  ASSERT_NE(g_RealBeginThread, nullptr);
  InstallJob* job = TestJob();
  int started = StartInstallWorker(job);
  ReplaceImport("msvcrt.dll", "_beginthreadex", g_RealBeginThread);
  EXPECT_EQ(started, 1);
  ASSERT_NE(g_StartedThread, nullptr) << "the worker thread";
  double deadline = MillisecondsNow() + 30000;
  bool ended = false;
  while (!ended && MillisecondsNow() < deadline) {
    ended = MsgWaitForMultipleObjects(1, &g_StartedThread, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0;
    PumpMessages();
  }
  CloseHandle(g_StartedThread);
  ASSERT_TRUE(ended) << "the worker thread ends";
  PumpMessages();
  ASSERT_EQ(g_Reports.size(), 1u);
  EXPECT_EQ(g_Reports[0].message, WM_INSTALL_FAILED);
  g_LastOutcome = job->outcome;
  // The failure names the obstacle, not the folder below it, with the code its creation gave.
  EXPECT_EQ(_wcsicmp(g_LastOutcome.failure.path, vendor_.c_str()), 0) << "the failure names " << Utf8(g_LastOutcome.failure.path);
  EXPECT_EQ(g_LastOutcome.failure.error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(IsFolder(vendor_));
  EXPECT_EQ(ReadAll(vendor_), std::vector<unsigned char>({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'}));
  EXPECT_FALSE(Exists(startMenuLink_));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_FALSE(KeyExists());
}

uintptr_t __cdecl NoThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) { return 0; }

// No thread to be had: the failure still reaches the wizard window, posted, since the wizard
// calls from inside its own dialog procedure.
TEST_F(Installation, WorkerThatCannotStartIsReportedAsFailed) {
  void* real = ReplaceImport("msvcrt.dll", "_beginthreadex", AsVoid(&NoThread));
  ASSERT_NE(real, nullptr);
  g_Reports.clear();
  int started = StartInstallWorker(TestJob());
  ReplaceImport("msvcrt.dll", "_beginthreadex", real);

  EXPECT_EQ(started, 1);
  EXPECT_TRUE(g_Reports.empty());  // posted, not sent: the window has not handled it yet
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, g_ReportWindow, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_INSTALL_FAILED);
  PumpMessages();
  ASSERT_EQ(g_Reports.size(), 1u);
  EXPECT_EQ(g_Reports[0].message, WM_INSTALL_FAILED);
  EXPECT_EQ(g_Reports[0].wParam, 0u);
  EXPECT_EQ(g_Reports[0].lParam, 0);
  EXPECT_FALSE(Exists(vendor_));
}

TEST_F(Installation, RootCopyThatCannotBeDeletedStaysAndTheLayoutSucceeds) {
  // Held open from the moment the copy loop has put it into the root.
  std::wstring held = install_ + L"\\Morrow.exe";
  WorkerRun run = RunWorker(-1, held);
  ASSERT_NE(g_Recording.held, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> treeWhileHeld = Tree(install_);
  CloseHandle(g_Recording.held);

  ExpectSingleReport(run, WM_INSTALL_SUCCEEDED);
  std::vector<std::wstring> expected = InstalledTree();
  expected.push_back(L"Morrow.exe");
  EXPECT_EQ(treeWhileHeld, Sorted(expected));
  EXPECT_TRUE(SameAsStaged(L"Morrow.exe"));
  EXPECT_TRUE(SameAsStaged(L"Morrow\\Morrow.exe"));
  EXPECT_TRUE(KeyExists());
  EXPECT_TRUE(FolderEntries(staging_ + L"\\backup").empty());
}

TEST_F(Installation, UninstallKeyThatCannotBeOpenedUndoesEverythingBeforeIt) {
  // The key exists already, with an access list that refuses values and subkeys to everyone.
  // (Wine ignores a descriptor passed at creation; one set afterwards is enforced.)
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  LONG secured = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor);
  RegCloseKey(key);
  LocalFree(descriptor);
  ASSERT_EQ(secured, ERROR_SUCCESS);
  HKEY probe = nullptr;
  LONG refused = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &probe);
  if (refused == ERROR_SUCCESS) RegCloseKey(probe);
  ASSERT_EQ(refused, ERROR_ACCESS_DENIED) << "the platform does not enforce the key's access list";

  WorkerRun run = RunWorker();

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(g_Recording.keyCreations, 1);
  EXPECT_TRUE(g_Recording.writes.empty());
  EXPECT_FALSE(Exists(vendor_));
  EXPECT_FALSE(Exists(startMenuLink_));
  EXPECT_FALSE(Exists(desktopLink_));
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ValueCount(key), 0u);
  RegCloseKey(key);
  ExpectCleanUndo(staging_);
}

// A value of the entry that the registry refuses to store: the step fails naming that value and
// the code the write returned, the writes stop there, and the entry is as it was before the run
// (none at all, or the earlier one with each of its values).
struct RefusedValueCase {
  const char* name;
  const wchar_t* value;
  bool earlierEntry;
};

class RefusedUninstallValue : public Installation, public ::testing::WithParamInterface<RefusedValueCase> {};

TEST_P(RefusedUninstallValue, FailsNamingTheValueAndItsCodeAndPutsTheEntryBack) {
  const RefusedValueCase& c = GetParam();
  if (c.earlierEntry) {
    ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const wchar_t name[] = L"Lockmere Ver.4.0.0";
    const wchar_t foreign[] = L"kept by the platform";
    const DWORD size = 1234;
    RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
    RegSetValueExW(key, L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign), sizeof foreign);
    RegDeleteValueW(key, L"HelpLink");
    RegCloseKey(key);
  }
  const MachineSnapshot before = Snapshot(vendor_, startMenuLink_, desktopLink_);
  const LONG refusal = ERROR_REGISTRY_IO_FAILED;
  g_RefusedValue = c.value;
  g_RefusedWith = refusal;
  StartWorkerLog();
  WorkerRun run = RunWorker();
  g_RefusedValue.clear();
  const std::string log = EndWorkerLog();

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  const std::wstring path = std::wstring(L"HKEY_LOCAL_MACHINE\\") + kUninstallKey + L"\\" + c.value;
  EXPECT_EQ(g_LastOutcome.failure.path, path);
  EXPECT_EQ(g_LastOutcome.failure.error, static_cast<DWORD>(refusal));
  EXPECT_EQ(FirstFailureLine(log), FailureLine("write the uninstall entry", path, refusal));
  ASSERT_FALSE(g_Recording.writes.empty());
  EXPECT_EQ(g_Recording.writes.back().name, c.value) << "no value is written after the refused one";
  EXPECT_SAME_MACHINE(before, Snapshot(vendor_, startMenuLink_, desktopLink_));
  EXPECT_EQ(KeyExists(), c.earlierEntry);
  ExpectCleanUndo(staging_);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedUninstallValue,
    ::testing::Values(RefusedValueCase{"FirstValue", L"DisplayName", false},
                      RefusedValueCase{"Halfway", L"DisplayIcon", false},
                      RefusedValueCase{"QuietCommand", L"QuietUninstallString", false},
                      RefusedValueCase{"LastValue", L"InstallDate", false},
                      RefusedValueCase{"HalfwayOverAnEarlierEntry", L"EstimatedSize", true}),
    [](const ::testing::TestParamInfo<RefusedValueCase>& info) { return info.param.name; });

// The staging folder, where the kept copies go, on a small disk of its own that fills up while an
// earlier installation's help file is kept: the failure names that copy in the staging folder
// (not the Program Files file it copies) with the full disk's code, and everything goes back.
TEST_F(Installation, FullStagingDiskWhileKeepingAFileNamesTheKeptCopy) {
  const char* dir = std::getenv("QUILLON_STAGING_DISK");
  ASSERT_NE(dir, nullptr);
  const std::wstring disk = WinePathFromUnix(dir);
  if (Exists(disk + L"\\unavailable")) GTEST_SKIP() << "no small disk can be made without root";
  ExpectSingleReport(RunWorker(), WM_INSTALL_SUCCEEDED);
  int n = 0;
  for (const std::wstring& path : InstalledFiles()) {
    ASSERT_TRUE(WriteAll(install_ + L"\\" + path, "earlier " + std::to_string(n++)));
  }
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen.chm", std::string(2000000, 'e')));  // an earlier help file
  const std::wstring staging = disk + L"\\staging";
  ASSERT_TRUE(StageSamples(staging));
  // Another program's file takes all but 512 KiB of what is left.
  const std::wstring filler = disk + L"\\other.bin";
  ASSERT_TRUE(FillDiskLeaving(filler, 512 * 1024));
  const MachineSnapshot before = Snapshot(vendor_, startMenuLink_, desktopLink_);

  StartWorkerLog();
  WorkerRun run = RunWorker();
  const std::string log = EndWorkerLog();
  const MachineSnapshot after = Snapshot(vendor_, startMenuLink_, desktopLink_);
  const std::wstring failedPath = g_LastOutcome.failure.path;
  const DWORD failedError = g_LastOutcome.failure.error;
  const bool backupsLeft = !FolderEntries(staging + L"\\backup").empty();
  UnstageSamples(staging);
  DeleteFileW(filler.c_str());
  ASSERT_TRUE(StageSamples(staging_));  // the suite's own staging, for the tests after this one

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(failedError, static_cast<DWORD>(ERROR_DISK_FULL));
  const std::wstring backups = staging + L"\\backup\\";
  EXPECT_EQ(_wcsnicmp(failedPath.c_str(), backups.c_str(), backups.size()), 0)
      << "the failure names " << Utf8(failedPath) << ", not a kept copy in " << Utf8(backups);
  EXPECT_EQ(FirstFailureLine(log), FailureLine("copy the payload", failedPath, ERROR_DISK_FULL));
  EXPECT_SAME_MACHINE(before, after);
  EXPECT_FALSE(backupsLeft);
  EXPECT_EQ(g_LastOutcome.undoFailures, 0);
}

// Program Files on a small disk that fills up while an earlier installation is replaced: the
// help file's copy is cut short by the full disk, and the undo puts every earlier file back whole.
TEST_F(Installation, FullDiskDuringAnOverInstallationPutsTheEarlierFilesBackWhole) {
  const char* dir = std::getenv("QUILLON_VENDOR_DISK");
  ASSERT_NE(dir, nullptr);
  const std::wstring programFiles = WinePathFromUnix(dir);
  if (Exists(programFiles + L"\\unavailable")) GTEST_SKIP() << "no small disk can be made without root";
  const std::wstring vendor = programFiles + L"\\VELTO", install = vendor + L"\\" + expected::kInstallFolderName;
  ExpectSingleReport(RunWorker(-1, L"", programFiles), WM_INSTALL_SUCCEEDED);
  int n = 0;
  for (const std::wstring& path : InstalledFiles()) {
    ASSERT_TRUE(WriteAll(install + L"\\" + path, "earlier " + std::to_string(n++)));
  }
  ASSERT_TRUE(WriteAll(install + L"\\Tallen.chm", std::string(2000000, 'e')));  // an earlier, smaller help file
  // Another program's file takes all but 512 KiB of what is left.
  const std::wstring filler = programFiles + L"\\other.bin";
  ASSERT_TRUE(FillDiskLeaving(filler, 512 * 1024));
  const MachineSnapshot before = TakeSnapshot({programFiles, startMenuLink_, desktopLink_}, kUninstallKey);

  WorkerRun run = RunWorker(-1, L"", programFiles);
  const MachineSnapshot after = TakeSnapshot({programFiles, startMenuLink_, desktopLink_}, kUninstallKey);
  RemoveTree(vendor);
  DeleteFileW(filler.c_str());

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(g_LastOutcome.failure.error, static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(_wcsicmp(g_LastOutcome.failure.path, (install + L"\\Tallen.chm").c_str()), 0);
  EXPECT_SAME_MACHINE(before, after);
  ExpectCleanUndo(staging_);
}

// The folders above the staging folder moved away while the wizard waits (Windows refuses that;
// Wine holds only the staging folder and its parent) and the same names made anew with a planted
// main application and uninstaller: the planted files are never installed. (The worker refuses
// the staging folder itself, since its name and the held folder's no longer agree; installing
// nothing is the sound outcome.)
TEST_F(Installation, StagedFilesSwappedFurtherUpAreNeverInstalled) {
  const std::wstring root = TempFolder() + L"quillon-swap-test";
  const std::wstring staging = root + L"\\outer\\staging";
  RemoveTree(root);
  RemoveTree(root + L".moved");
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((root + L"\\outer").c_str(), nullptr));
  ASSERT_TRUE(StageSamples(staging));
  bool swapped = MoveFileW(root.c_str(), (root + L".moved").c_str()) != 0;
  if (swapped) {
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\outer").c_str(), nullptr));
    ASSERT_TRUE(CopySamplesTo(staging));
    ASSERT_TRUE(WriteAll(staging + L"\\Lockmere.exe", "planted"));
    ASSERT_TRUE(WriteAll(staging + L"\\Uninst.exe", "planted"));
  }
  WorkerRun run = RunWorker();
  bool vendorLeft = Exists(vendor_);
  UnstageSamples(staging);
  RemoveTree(root);
  RemoveTree(root + L".moved");
  ASSERT_TRUE(StageSamples(staging_));  // the suite's own staging, for the tests after this one

  if (!swapped) GTEST_SKIP() << "the platform keeps every folder above a held one from being renamed";
  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_FALSE(vendorLeft);
  EXPECT_FALSE(KeyExists());
}

// A folder query that fails ends the run; nothing lands under the root of the current drive,
// and what the run did before it is undone.
class FailedFolderQuery : public Installation, public ::testing::WithParamInterface<int> {};

TEST_P(FailedFolderQuery, FailsTheInstallationInsteadOfUsingTheDriveRoot) {
  const std::wstring rootFolder = L"\\VELTO";
  const std::wstring rootLink = std::wstring(L"\\") + kTitle + L".lnk";
  ASSERT_FALSE(Exists(rootFolder));
  ASSERT_FALSE(Exists(rootLink));
  WorkerRun run = RunWorker(GetParam());
  bool strayFolder = Exists(rootFolder), strayLink = Exists(rootLink);
  if (strayFolder) RemoveTree(rootFolder);  // made by this run: do not leave it on the machine
  if (strayLink) RemoveTree(rootLink);

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_FALSE(strayFolder);
  EXPECT_FALSE(strayLink);
  EXPECT_FALSE(Exists(vendor_));
  EXPECT_FALSE(Exists(startMenuLink_));
  EXPECT_FALSE(Exists(desktopLink_));
  EXPECT_FALSE(KeyExists());
  ExpectCleanUndo(staging_);
}

INSTANTIATE_TEST_SUITE_P(Folders, FailedFolderQuery, ::testing::Values(CSIDL_PROGRAM_FILES, CSIDL_PROGRAMS, CSIDL_DESKTOP));

// A Program Files folder so deep that the install folder still fits but a longer file name does
// not: the run fails at the first path that would not fit, no cut name appears, and what was
// copied before goes again.
struct DeepCase {
  const char* name;
  size_t depth;  // characters of the folder name below the drive root
};

class DeepProgramFiles : public Installation, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepProgramFiles, PathThatDoesNotFitFailsAndLeavesNothing) {
  const std::wstring deep = L"C:\\" + std::wstring(GetParam().depth, L'd');
  RemoveTree(deep);
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  WorkerRun run = RunWorker(-1, L"", deep);
  std::vector<std::wstring> left = Tree(deep);
  DWORD error = g_LastOutcome.failure.error;
  RemoveTree(deep);

  ExpectSingleReport(run, WM_INSTALL_FAILED);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(Exists(startMenuLink_));
  EXPECT_FALSE(KeyExists());
  ExpectCleanUndo(staging_);
}

// The install folder's path is "C:\" + the deep folder's name + "\VELTO\" + the install folder's name.
// At 240 characters "\Dravformat132.sys" fits in 260, "\DravformatCUI32.exe" does not; at 232
// every root copy fits, "\Tallen\extra\QuillonSvc_Setup.exe" does not.
constexpr size_t kBesidesTheDeepFolder = 3 + 7 + (sizeof expected::kInstallFolderName / sizeof(wchar_t) - 1);

INSTANTIATE_TEST_SUITE_P(
    Depths, DeepProgramFiles,
    ::testing::Values(DeepCase{"RootCopy", 240 - kBesidesTheDeepFolder}, DeepCase{"LayoutCopy", 232 - kBesidesTheDeepFolder}),
    [](const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

// ---- The uninstall entry on its own ----

struct SizeCase {
  DWORD total;
  DWORD estimated;
};

class UninstallEntry : public Installation, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(UninstallEntry, WritesTheFourteenValuesWithTheSizeInWholeKiB) {
  const std::wstring install = std::wstring(L"C:\\Program Files\\VELTO\\") + expected::kInstallFolderName;
  JournalScope journal(TempFolder() + L"quillon-entry-test-staging");
  ASSERT_TRUE(journal.begun);
  g_Recording = Recording();
  RecordPlatformCalls(true);
  int result = WriteUninstallEntry(&journal.run, install.c_str(), (install + L"\\Uninst.exe").c_str(),
                                   (install + L"\\Lockmere.exe").c_str(), GetParam().total);
  RecordPlatformCalls(false);

  EXPECT_EQ(result, 1);
  std::vector<ExpectedValue> expected = ExpectedUninstallValues(install, GetParam().estimated);
  ExpectRecordedWrites(expected);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(ValueCount(key), 18u);
  for (const ExpectedValue& value : expected) ExpectStoredValue(key, value);
  RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UninstallEntry,
                         ::testing::Values(SizeCase{1500000, 1464}, SizeCase{1023, 0}, SizeCase{0, 0},
                                           SizeCase{0xFFFFFFFF, 0x3FFFFF}));

}  // namespace
