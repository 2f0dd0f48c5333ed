// Staging of the payload into a folder of this run's own, and its removal.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/bounded.h"
#include "files/held_folder.h"
#include "files/private_folder.h"
#include "payload/image_decode.h"
#include "payload/payload_digest.h"
#include "staging_support.h"

namespace {

const std::wstring kStem = L"staging_test";  // this program's file name without ".exe"

class Staging : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = TempFolder() + kStem;
    RemoveStrays();
  }
  void TearDown() override { RemoveStrays(); }

  // This test's staging folders: the plain name and the randomised ones.
  void RemoveStrays() {
    for (const std::wstring& name : FolderEntries(TempFolder())) {
      if (name == kStem || name.rfind(kStem + L".", 0) == 0) RemoveTree(TempFolder() + name);
    }
  }

  std::wstring base_;
};

TEST_F(Staging, StagesEveryRowDecodedAndRemovesThemAtExit) {
  StagedPayload staged = StagePayload();
  ASSERT_EQ(staged.result, kStaged);
  const std::wstring folder = staged.folder.path;
  // A name of the run's own, never the plain stem, which another program may use as well.
  EXPECT_TRUE(IsRunFolderOf(folder, base_)) << std::string(folder.begin(), folder.end());
  EXPECT_FALSE(Exists(base_));

  // The mark and the rows: the decode left no temporary file.
  std::vector<std::wstring> entries = FolderEntries(folder);
  EXPECT_EQ(entries.size(), static_cast<size_t>(kPayloadCount) + 1);
  std::vector<unsigned char> mark = ReadAll(folder + L"\\run-mark");
  const std::wstring markText(reinterpret_cast<const wchar_t*>(mark.data()), mark.size() / sizeof(wchar_t));
  EXPECT_NE(markText.find(L"program: setup\r\nprocess: " + std::to_wstring(GetCurrentProcessId()) + L"\r\n"),
            std::wstring::npos);
  for (int row = 0; row < kPayloadCount; ++row) {
    std::wstring staged = folder + L"\\" + g_PayloadTable[row].fileName;
    std::vector<unsigned char> expected = ReadAll(OriginalOf(row, DefaultInterfaceLanguage()));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadAll(staged), expected) << "row " << row;
  }
  // The resource looked up as "Readme.rtf" lands as Readme.txt and holds the RTF document.
  std::vector<unsigned char> readme = ReadAll(folder + L"\\Readme.txt");
  EXPECT_EQ(std::string(readme.begin(), readme.begin() + 5), "{\\rtf");
  EXPECT_FALSE(Exists(folder + L"\\Readme.rtf"));

  RemoveStagedPayload(&staged);
  EXPECT_FALSE(Exists(folder));
}

// The largest row decoded in memory before any folder exists: the same bytes as its original,
// with their digest; a decode let go at once stops at its next block rather than running on.
TEST(ImageDecode, DecodesTheLargestRowOrStopsWhenLetGo) {
  ImageDecode decoded;
  StartImageDecode(&decoded);
  ASSERT_NE(decoded.thread, nullptr);
  ASSERT_GE(decoded.row, 0);
  FinishImageDecode(&decoded);
  EXPECT_EQ(decoded.decode, kLzmaDecodeOk);
  std::vector<unsigned char> expected = ReadAll(OriginalOf(decoded.row, DefaultInterfaceLanguage()));
  ASSERT_EQ(decoded.size, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), decoded.bytes));
  EXPECT_EQ(CheckDecodedDigest(decoded.row, g_PayloadTable[decoded.row].resourceName, decoded.digest), kDigestMatches);
  // The other rows' containers are all smaller.
  for (int row = 0; row < kPayloadCount; ++row) {
    if (row == decoded.row) continue;
    HRSRC found = FindResourceW(nullptr, g_PayloadTable[row].resourceName, L"MODULE");
    ASSERT_NE(found, nullptr);
    EXPECT_LT(SizeofResource(nullptr, found), decoded.containerSize) << "row " << row;
  }
  ReleaseImageDecode(&decoded);
  EXPECT_EQ(decoded.bytes, nullptr);

  StartImageDecode(&decoded);
  ReleaseImageDecode(&decoded);
  EXPECT_EQ(decoded.decode, kLzmaDecodeWriteError) << "the decode ran to its end after it was let go";
}

TEST_F(Staging, ForeignFileKeepsTheFolderAtRemoval) {
  StagedPayload staged = StagePayload();
  ASSERT_EQ(staged.result, kStaged);
  const std::wstring folder = staged.folder.path;
  std::wstring foreign = folder + L"\\notes.txt";
  HANDLE f = CreateFileW(foreign.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);

  RemoveStagedPayload(&staged);
  EXPECT_TRUE(Exists(foreign));
  // The mark stays with it, so that the next run knows the folder as one of ours.
  std::vector<std::wstring> left = FolderEntries(folder);
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], L"notes.txt");
  EXPECT_EQ(left[1], L"run-mark");
}

TEST_F(Staging, ExistingFolderIsNeverUsed) {
  // Someone else made the folder first and planted a file with a payload name in it.
  ASSERT_TRUE(CreateDirectoryW(base_.c_str(), nullptr));
  std::wstring planted = base_ + L"\\Uninst.exe";
  HANDLE f = CreateFileW(planted.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, "planted", 7, &written, nullptr);
  CloseHandle(f);

  StagedPayload staged = StagePayload();
  ASSERT_EQ(staged.result, kStaged);
  std::wstring used = staged.folder.path;
  EXPECT_NE(used, base_);
  // <base>.<eight hex digits>
  ASSERT_EQ(used.size(), base_.size() + 9);
  EXPECT_EQ(used.compare(0, base_.size() + 1, base_ + L"."), 0);
  EXPECT_TRUE(std::all_of(used.end() - 8, used.end(), [](wchar_t c) { return iswxdigit(c) != 0; }));
  EXPECT_EQ(FolderEntries(used).size(), static_cast<size_t>(kPayloadCount) + 1);  // and the mark

  // The planted folder is left exactly as it was.
  EXPECT_EQ(FolderEntries(base_).size(), 1u);
  std::vector<unsigned char> plantedBytes = ReadAll(planted);
  EXPECT_EQ(std::string(plantedBytes.begin(), plantedBytes.end()), "planted");

  RemoveStagedPayload(&staged);
  EXPECT_FALSE(Exists(used));
  EXPECT_TRUE(Exists(planted));
}

TEST_F(Staging, FailsWithoutAUsableTemporaryFolder) {
  wchar_t saved[MAX_PATH];
  DWORD savedLength = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", L"C:\\no such folder\\below");
  StagedPayload staged = StagePayload();
  SetEnvironmentVariableW(L"TMP", savedLength ? saved : nullptr);
  EXPECT_NE(staged.result, kStaged);
  EXPECT_STREQ(staged.folder.path, L"");
  RemoveStagedPayload(&staged);  // nothing to remove; must not touch anything
}

// While the wizard waits, nobody can rename the staging folder or the temporary folder above it
// and put another in its place.
TEST_F(Staging, StagedFolderAndTheTemporaryFolderAboveCannotBeRenamed) {
  StagedPayload staged = StagePayload();
  ASSERT_EQ(staged.result, kStaged);
  std::wstring temp = TempFolder();
  temp.pop_back();  // without its backslash
  const std::wstring folder = staged.folder.path;
  BOOL movedStaging = MoveFileW(folder.c_str(), (folder + L".moved").c_str());
  BOOL movedTemp = MoveFileW(temp.c_str(), (temp + L".moved").c_str());
  if (movedTemp) MoveFileW((temp + L".moved").c_str(), temp.c_str());  // the prefix needs it back
  if (movedStaging) MoveFileW((folder + L".moved").c_str(), folder.c_str());
  EXPECT_FALSE(movedStaging);
  EXPECT_FALSE(movedTemp);
  RemoveStagedPayload(&staged);
  EXPECT_FALSE(Exists(folder));
}

// <temp>\quillon-held-test\outside\held: a folder held as the staging folder is, below one
// that holds a file of someone else's.
class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TempFolder() + L"quillon-held-test";
    RemoveTree(root_);
    RemoveTree(root_ + L".moved");
    outside_ = root_ + L"\\outside";
    folder_ = outside_ + L"\\held";
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(outside_ + L"\\victim.txt", "someone else's"));
    Failure failure;
    ASSERT_TRUE(HoldFolder(folder_.c_str(), &held_, &failure));
  }
  void TearDown() override {
    ReleaseHeldFolder(&held_, false);
    RemoveTree(root_);
    RemoveTree(root_ + L".moved");
  }
  std::wstring root_, outside_, folder_;
  HeldFolder held_;
};

TEST_F(HeldFolderTest, BlocksRenamingItAndItsParentUntilLetGo) {
  EXPECT_FALSE(MoveFileW(folder_.c_str(), (folder_ + L"2").c_str()));
  EXPECT_FALSE(MoveFileW(outside_.c_str(), (outside_ + L"2").c_str()));
  ReleaseHeldFolder(&held_, true);
  EXPECT_FALSE(Exists(folder_)) << "an empty folder is removed when let go";
  EXPECT_TRUE(MoveFileW(outside_.c_str(), (outside_ + L"2").c_str())) << "only the hold blocked it";
}

TEST_F(HeldFolderTest, DeletesWhatIsInsideAndNothingOutside) {
  std::wstring inner = folder_ + L"\\inner.txt";
  ASSERT_TRUE(WriteAll(inner, "staged"));
  ASSERT_TRUE(SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(DeleteInHeldFolder(held_, L"inner.txt", EntryKind::kFile));
  EXPECT_FALSE(Exists(inner));

  HANDLE escaped = INVALID_HANDLE_VALUE;
  Failure failure;
  EXPECT_FALSE(OpenInHeldFolder(held_, L"..\\victim.txt", EntryKind::kFile, GENERIC_READ, FILE_SHARE_READ, &escaped,
                                &failure));
  EXPECT_EQ(escaped, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteInHeldFolder(held_, L"..\\victim.txt", EntryKind::kFile));
  EXPECT_TRUE(Exists(outside_ + L"\\victim.txt"));
}

// A folder further up renamed (Windows refuses that too; Wine enforces the hold only for the two
// folders held) and the same names made anew with a planted file: what is opened and deleted is
// still the held folder's own file, wherever it now is, never the planted one.
TEST_F(HeldFolderTest, IsNotRedirectedByAFolderPutInItsPlaceFurtherUp) {
  ASSERT_TRUE(WriteAll(folder_ + L"\\inner.txt", "staged"));
  if (!MoveFileW(root_.c_str(), (root_ + L".moved").c_str())) {
    GTEST_SKIP() << "the platform keeps every folder above a held one from being renamed";
  }
  ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(folder_ + L"\\inner.txt", "planted"));

  HANDLE opened = INVALID_HANDLE_VALUE;
  Failure failure;
  if (OpenInHeldFolder(held_, L"inner.txt", EntryKind::kFile, GENERIC_READ, FILE_SHARE_READ, &opened, &failure)) {
    // refusing would be sound as well
    char bytes[16] = {};
    DWORD got = 0;
    ReadFile(opened, bytes, sizeof bytes - 1, &got, nullptr);
    CloseHandle(opened);
    EXPECT_STREQ(bytes, "staged");
  }
  DeleteInHeldFolder(held_, L"inner.txt", EntryKind::kFile);
  std::vector<unsigned char> planted = ReadAll(folder_ + L"\\inner.txt");
  EXPECT_EQ(std::string(planted.begin(), planted.end()), "planted");
}

TEST(StagingFolderName, IsTheProgramStemInTheTemporaryFolder) {
  const struct {
    const wchar_t* module;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\dl\\Quillon_Setup.exe", L"C:\\T\\Quillon_Setup"},
      {L"C:\\dl\\Renamed Setup.exe", L"C:\\T\\Renamed Setup"},
      {L"C:\\dl\\Quillon_Setup.bin", L"C:\\T\\Quillon_Setup"},  // any extension goes
      {L"C:\\dl\\setup", L"C:\\T\\setup"},
      {L"C:\\dl.v2\\setup", L"C:\\T\\setup"},                   // a dot in a folder is no extension
      {L"C:\\dl\\Quillon.Setup.exe", L"C:\\T\\Quillon.Setup"},  // only the last extension
  };
  for (const auto& c : cases) {
    wchar_t base[kPathCapacity];
    ASSERT_TRUE(ComposeStagingFolderBase(base, kPathCapacity, L"C:\\T\\", c.module)) << c.module;
    EXPECT_STREQ(base, c.expected);
  }
}

TEST(StagingFolderName, TooLongIsRefused) {
  std::wstring temp = L"C:\\" + std::wstring(250, L't') + L"\\";
  wchar_t base[kPathCapacity];
  EXPECT_FALSE(ComposeStagingFolderBase(base, kPathCapacity, temp.c_str(), L"C:\\dl\\Quillon_Setup.exe"));
}

TEST(StagingFolderSecurity, ProtectedDaclWithExactlyThreeFullAccessEntries) {
  PSECURITY_DESCRIPTOR sd = BuildStagingFolderSecurity();
  ASSERT_NE(sd, nullptr);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 3);

  // The expected holders: SYSTEM, Administrators, the owner of this process's token.
  BYTE systemSid[SECURITY_MAX_SID_SIZE], adminSid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof systemSid;
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &size));
  size = sizeof adminSid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, adminSid, &size));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE ownerBuffer[256];
  ASSERT_TRUE(GetTokenInformation(token, TokenOwner, ownerBuffer, sizeof ownerBuffer, &size));
  CloseHandle(token);
  PSID expected[3] = {systemSid, adminSid, reinterpret_cast<TOKEN_OWNER*>(ownerBuffer)->Owner};

  for (DWORD i = 0; i < 3; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_TRUE(EqualSid(&ace->SidStart, expected[i])) << "entry " << i;
  }
  LocalFree(sd);
}

TEST_F(Staging, CreateStagingFolderNeverReturnsAnExistingName) {
  // Something of the plain name exists: a file this time, not a folder.
  HANDLE f = CreateFileW(base_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  wchar_t folder[kPathCapacity];
  Failure failure;
  ASSERT_TRUE(CreateStagingFolder(base_.c_str(), RunProgram::kSetup, folder, kPathCapacity, &failure));
  EXPECT_TRUE(IsRunFolderOf(folder, base_));
  EXPECT_TRUE(GetFileAttributesW(folder) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::wstring>{L"run-mark"});
  RemoveTree(folder);
  DeleteFileW(base_.c_str());

  // A parent that does not exist: no other name can help.
  std::wstring orphan = TempFolder() + L"no such parent\\" + kStem;
  EXPECT_FALSE(CreateStagingFolder(orphan.c_str(), RunProgram::kSetup, folder, kPathCapacity, &failure));
  EXPECT_STREQ(folder, L"");
}

// The test run mounts a small file system filled to its last byte: the direct write of a large
// block fails, and so does the buffered write of a small file, which shows only at the close.
TEST(WriteResourceToFile, FullDiskLeavesNoFile) {
  const char* dir = std::getenv("QUILLON_FULL_DISK_DIR");
  ASSERT_NE(dir, nullptr);
  std::wstring folder = WinePathFromUnix(dir);
  if (Exists(folder + L"\\unavailable")) GTEST_SKIP() << "no full disk can be made without root";
  ASSERT_TRUE(Exists(folder + L"\\filler")) << "fixture missing";
  wchar_t staging[kPathCapacity];
  ASSERT_TRUE(BoundedCopy(staging, folder.c_str()));
  for (int row : {1, 5}) {  // Readme.txt is small, Tallen.chm about 3 MB
    SCOPED_TRACE(testing::Message() << "row " << row);
    Failure failure;
    EXPECT_FALSE(WriteResourceToFile(staging, g_PayloadTable[row].resourceName, g_PayloadTable[row].fileName, &failure));
    EXPECT_FALSE(Exists(folder + L"\\" + g_PayloadTable[row].fileName));
  }
}

TEST(WriteResourceToFile, MissingResourceWritesNothing) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  wchar_t staging[kPathCapacity];
  ASSERT_TRUE(BoundedCopy(staging, temp));  // ends in a separator: none is added
  Failure failure;
  EXPECT_FALSE(WriteResourceToFile(staging, L"NO SUCH MODULE", L"staging_test_missing.bin", &failure));
  EXPECT_FALSE(Exists(std::wstring(temp) + L"staging_test_missing.bin"));
  // The same folder spelled with its separator works for a real row.
  ASSERT_TRUE(WriteResourceToFile(staging, g_PayloadTable[9].resourceName, L"staging_test_row9.lzma", &failure));
  std::wstring written = std::wstring(temp) + L"staging_test_row9.lzma";
  std::vector<unsigned char> bytes = ReadAll(written);
  ASSERT_GE(bytes.size(), 13u);
  EXPECT_EQ(bytes[0], 0x5D);  // the container as stored, not yet decoded
  DeleteFileW(written.c_str());
}

}  // namespace
