// In-place decoding of staged containers under Wine: real files, share modes and copies.
#include <windows.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decode_support.h"
#include "payload/decompress.h"
#include "payload/digest_thread.h"
#include "payload/payload_digest.h"
#include "payload/payload_table.h"
#include "support/files.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

// The staging folder the decodes make their temporary files in.
wchar_t g_DecodeFolder[kPathCapacity];

HANDLE Open(const std::wstring& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::set<std::wstring> UasFiles(const std::wstring& folder) {
  std::vector<std::wstring> names = FolderEntries(folder, L"UAS*");
  return std::set<std::wstring>(names.begin(), names.end());
}

// The temporary folder without its closing backslash: the names below are joined with one.
std::wstring TempDir() {
  std::wstring folder = TempFolder();
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

Bytes Fixture(const wchar_t* name) { return ReadAll(SourcePath(L"tests\\payload\\fixtures\\") + name); }

// Each test gets a staging folder of its own inside the prefix's temporary folder.
class InPlaceDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    folder_ = TempDir() + L"\\decode_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(++counter);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    ASSERT_EQ(wcscpy_s(g_DecodeFolder, folder_.c_str()), 0);
    tempBefore_ = UasFiles(TempDir());
  }

  void TearDown() override {
    // No temporary file of a decode is left, here or in the shared temporary folder.
    EXPECT_TRUE(UasFiles(folder_).empty());
    EXPECT_EQ(UasFiles(TempDir()), tempBefore_);
    for (const std::wstring& name : FolderEntries(folder_)) {
      std::wstring path = folder_ + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    wchar_t cwd[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, cwd) && folder_ == cwd) SetCurrentDirectoryW(TempDir().c_str());
    EXPECT_TRUE(RemoveDirectoryW(folder_.c_str()));
    g_DecodeFolder[0] = L'\0';
  }

  std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }

  std::wstring folder_;
  std::set<std::wstring> tempBefore_;
};

TEST_F(InPlaceDecode, SamePathReplacesTheContainerWithItsContent) {
  std::wstring path = Path(L"Readme.txt");
  ASSERT_TRUE(WriteAll(path, Fixture(L"lines.alone.lzma")));
  EXPECT_TRUE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str()).decoded);
  EXPECT_TRUE(ReadAll(path) == LinesText());
}

TEST_F(InPlaceDecode, PathInOtherLetterCaseIsInPlace) {
  std::wstring path = Path(L"readme.txt");
  ASSERT_TRUE(WriteAll(path, Fixture(L"lines.xz.lzma")));
  std::wstring upper = path;
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  ASSERT_NE(upper, path);
  EXPECT_TRUE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), upper.c_str()).decoded);
  EXPECT_TRUE(ReadAll(path) == LinesText());
}

TEST_F(InPlaceDecode, DifferentDestinationGetsTheContentAndSourceStays) {
  std::wstring src = Path(L"lines.lzma");
  std::wstring dst = Path(L"lines.txt");
  const Bytes container = Fixture(L"lines.alone.lzma");
  ASSERT_TRUE(WriteAll(src, container));
  EXPECT_TRUE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), dst.c_str()).decoded);
  EXPECT_TRUE(ReadAll(dst) == LinesText());
  EXPECT_TRUE(ReadAll(src) == container);
}

TEST_F(InPlaceDecode, FailedDecodeToDifferentDestinationLeavesNoDestination) {
  std::wstring src = Path(L"cut.lzma");
  std::wstring dst = Path(L"cut.txt");
  Bytes container = Fixture(L"lines.alone.lzma");
  container.resize(container.size() - 10);
  ASSERT_TRUE(WriteAll(src, container));
  ASSERT_TRUE(WriteAll(dst, Bytes{'o', 'l', 'd'}));  // emptied, then removed
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), dst.c_str()).decoded);
  EXPECT_FALSE(Exists(dst));
  EXPECT_TRUE(ReadAll(src) == container);
}

TEST_F(InPlaceDecode, DestinationInMissingFolderFails) {
  std::wstring src = Path(L"lines.lzma");
  std::wstring dst = Path(L"no such folder\\lines.txt");
  const Bytes container = Fixture(L"lines.alone.lzma");
  ASSERT_TRUE(WriteAll(src, container));
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), dst.c_str()).decoded);
  EXPECT_TRUE(ReadAll(src) == container);
}

// The comparison folds only A-Z; other spellings of the source are refused by the read-only
// sharing of the open source, and the source keeps its container.
TEST_F(InPlaceDecode, DestinationNamingSourceByRelativePathIsRefused) {
  const Bytes container = Fixture(L"lines.alone.lzma");
  std::wstring src = Path(L"lines.lzma");
  ASSERT_TRUE(WriteAll(src, container));
  ASSERT_TRUE(SetCurrentDirectoryW(folder_.c_str()));
  for (const wchar_t* other : {L"lines.lzma", L".\\lines.lzma"}) {
    SCOPED_TRACE(testing::Message() << "dst " << testing::PrintToString(std::wstring(other)));
    EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), other).decoded);
    EXPECT_TRUE(ReadAll(src) == container);
  }
}

TEST_F(InPlaceDecode, DestinationNamingSourceWithOtherCaseOutsideAToZIsRefused) {
  const Bytes container = Fixture(L"lines.alone.lzma");
  std::wstring accented = Path(L"\u00e9t\u00e9.lzma");   // "été"
  std::wstring capital = Path(L"\u00c9T\u00c9.LZMA");    // "ÉTÉ": the same file to the file system
  // Wine needs a UTF-8 Unix locale (en_US.UTF-8, made by scripts/install-deps.sh) for this name.
  ASSERT_TRUE(WriteAll(accented, container)) << "error " << GetLastError();
  ASSERT_TRUE(Exists(capital));
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, accented.c_str(), capital.c_str()).decoded);
  EXPECT_TRUE(ReadAll(accented) == container);
}

struct BadContainer {
  const char* name;
  void (*change)(Bytes*);
};

const BadContainer kBadContainers[] = {
    {"empty", [](Bytes* c) { c->clear(); }},
    {"twelve_bytes", [](Bytes* c) { c->resize(12); }},
    {"properties_E1", [](Bytes* c) { (*c)[0] = 0xE1; }},
    {"dictionary_too_big_for_memory", [](Bytes* c) { PutDictionarySize(c, 0xFFFFFFFF); }},
    {"cut_short", [](Bytes* c) { c->resize(c->size() / 2); }},
    {"corrupt", [](Bytes* c) { (*c)[13] = 0x80; }},
    {"unknown_size_without_marker", [](Bytes* c) { PutUnpackedSize(c, UINT64_MAX); }},
};

TEST_F(InPlaceDecode, FailedDecodeLeavesTheContainerAndNoTemporaryFile) {
  for (const BadContainer& bad : kBadContainers) {
    SCOPED_TRACE(bad.name);
    Bytes container = Fixture(L"lines.alone.lzma");
    bad.change(&container);
    std::wstring path = Path(L"bad.bin");
    ASSERT_TRUE(WriteAll(path, container));
    EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str()).decoded);
    EXPECT_TRUE(ReadAll(path) == container);
    EXPECT_TRUE(UasFiles(folder_).empty());
  }
}

TEST_F(InPlaceDecode, DecodeLzmaFileReportsEachFailureKind) {
  struct Row {
    void (*change)(Bytes*);
    LzmaDecodeResult status;
  } rows[] = {
      {[](Bytes*) {}, kLzmaDecodeOk},
      {[](Bytes* c) { c->resize(5); }, kLzmaDecodeEarlyEnd},
      {[](Bytes* c) { (*c)[0] = 0xE1; }, kLzmaDecodeUnsupported},
      {[](Bytes* c) { PutDictionarySize(c, 0xFFFFFFFF); }, kLzmaDecodeOutOfMemory},
      {[](Bytes* c) { (*c)[13] = 0x80; }, kLzmaDecodeCorrupt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    Bytes container = Fixture(L"lines.alone.lzma");
    row.change(&container);
    ASSERT_TRUE(WriteAll(Path(L"in.bin"), container));
    HANDLE in = Open(Path(L"in.bin"), GENERIC_READ, OPEN_EXISTING);
    HANDLE out = Open(Path(L"out.bin"), GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DecodeLzmaFile(in, out), row.status);
    CloseHandle(in);
    CloseHandle(out);
  }
  // An input that cannot be read from, and an output that cannot be written to.
  ASSERT_TRUE(WriteAll(Path(L"in.bin"), Fixture(L"lines.alone.lzma")));
  HANDLE writeOnly = Open(Path(L"in.bin"), GENERIC_WRITE, OPEN_EXISTING);
  HANDLE out = Open(Path(L"out.bin"), GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(DecodeLzmaFile(writeOnly, out), kLzmaDecodeReadError);
  CloseHandle(writeOnly);
  CloseHandle(out);
  HANDLE in = Open(Path(L"in.bin"), GENERIC_READ, OPEN_EXISTING);
  HANDLE readOnly = Open(Path(L"out.bin"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(DecodeLzmaFile(in, readOnly), kLzmaDecodeWriteError);
  CloseHandle(in);
  CloseHandle(readOnly);
}

TEST_F(InPlaceDecode, MissingSourceFailsAndRemovesTheTemporaryFile) {
  std::wstring path = Path(L"absent.txt");
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str()).decoded);
  EXPECT_FALSE(Exists(path));
}

TEST_F(InPlaceDecode, FailedCopyOverTheSourceFailsAndRemovesTheTemporaryFile) {
  const Bytes container = Fixture(L"lines.alone.lzma");
  std::wstring path = Path(L"held.txt");
  ASSERT_TRUE(WriteAll(path, container));
  // Another reader that shares the file for reading only: the decode may read it, the copy
  // may not overwrite it.
  HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str()).decoded);
  CloseHandle(reader);
  EXPECT_TRUE(ReadAll(path) == container);
}

TEST_F(InPlaceDecode, WithoutStagingFolderNoTemporaryNameAndNoDecode) {
  const Bytes container = Fixture(L"lines.alone.lzma");
  std::wstring path = Path(L"lines.txt");
  ASSERT_TRUE(WriteAll(path, container));
  wchar_t name[kPathCapacity];
  g_DecodeFolder[0] = L'\0';
  EXPECT_EQ(MakeTempFileName(g_DecodeFolder, name), nullptr);
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str()).decoded);
  EXPECT_TRUE(ReadAll(path) == container);
  ASSERT_EQ(wcscpy_s(g_DecodeFolder, (folder_ + L"\\missing").c_str()), 0);
  EXPECT_EQ(MakeTempFileName(g_DecodeFolder, name), nullptr);
}

TEST_F(InPlaceDecode, TemporaryNameIsANewEmptyUasFileInTheStagingFolder) {
  wchar_t firstName[kPathCapacity], secondName[kPathCapacity];
  const wchar_t* first = MakeTempFileName(g_DecodeFolder, firstName);
  ASSERT_NE(first, nullptr);
  std::wstring firstPath = first;
  const wchar_t* second = MakeTempFileName(g_DecodeFolder, secondName);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(firstPath, second);
  EXPECT_EQ(UasFiles(folder_).size(), 2u);
  for (const std::wstring& p : {firstPath, std::wstring(second)}) {
    EXPECT_EQ(p.compare(0, folder_.size() + 4, folder_ + L"\\UAS"), 0) << testing::PrintToString(p);
    EXPECT_TRUE(Exists(p));
    EXPECT_TRUE(ReadAll(p).empty());
  }
  DeleteFileW(firstPath.c_str());
  DeleteFileW(second);
}

// A disk that fills up while the decoded bytes are written: the 150,000 decoded bytes do not
// fit on a 128 KiB disk that holds the 1,279-byte container.
TEST(InPlaceDecodeOnSmallDisk, DiskFullDuringTheWriteFails) {
  const char* dir = getenv("QUILLON_DECODE_SMALL_DISK");
  ASSERT_NE(dir, nullptr);
  std::wstring folder = WinePathFromUnix(dir);
  if (Exists(folder + L"\\unavailable")) GTEST_SKIP() << "no small disk can be made without root";
  ASSERT_EQ(wcscpy_s(g_DecodeFolder, folder.c_str()), 0);
  const Bytes container = Fixture(L"lines.alone.lzma");
  std::wstring src = folder + L"\\Readme.txt";
  std::wstring dst = folder + L"\\Readme.out";
  ASSERT_TRUE(WriteAll(src, container));
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), src.c_str()).decoded);
  EXPECT_TRUE(ReadAll(src) == container);
  EXPECT_TRUE(UasFiles(folder).empty());
  EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), dst.c_str()).decoded);
  EXPECT_FALSE(Exists(dst));
  EXPECT_TRUE(ReadAll(src) == container);
  // The failure is the write's: the decode reports it, and a container that fits decodes.
  HANDLE in = Open(src, GENERIC_READ, OPEN_EXISTING);
  HANDLE out = Open(dst, GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_EQ(DecodeLzmaFile(in, out), kLzmaDecodeWriteError);
  CloseHandle(in);
  CloseHandle(out);
  DeleteFileW(dst.c_str());
  ASSERT_TRUE(WriteAll(src, Fixture(L"empty.alone.lzma")));
  EXPECT_TRUE(DecompressFileInPlace(g_DecodeFolder, src.c_str(), src.c_str()).decoded);
  EXPECT_TRUE(ReadAll(src).empty());
  EXPECT_TRUE(UasFiles(folder).empty());
  DeleteFileW(src.c_str());
  g_DecodeFolder[0] = L'\0';
}

// The digest taken from the bytes on their way to the file is the SHA-256 of the file as written,
// with the hashing thread and without it: for an empty file, a small one and the build's help
// file, of many more blocks than the hashing thread holds at once. Before each, a decode that
// fails half-way hands over bytes of its own, which the next digest must not contain.
TEST_F(InPlaceDecode, DigestTakenOnTheWayIsThatOfTheFileWritten) {
  struct Case {
    const char* name;
    Bytes container;
  };
  const Case cases[] = {
      {"empty", Fixture(L"empty.alone.lzma")},
      {"lines", Fixture(L"lines.alone.lzma")},
      {"help file",
       ReadAll(BuildPath((L"packed\\TALLEN.CHM." + std::to_wstring(DefaultInterfaceLanguage().id) + L".lzma").c_str()))},
  };
  const Bytes lines = Fixture(L"lines.alone.lzma");
  const Bytes cut(lines.begin(), lines.begin() + lines.size() / 2);
  const std::wstring path = Path(L"digest.bin");
  static DigestThread hashing;  // zero-initialised: until it is started, it hashes on this thread
  for (bool onThread : {true, false}) {
    if (onThread) StartDigestThread(&hashing);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (onThread ? " on the hashing thread" : " on this thread"));
      ASSERT_TRUE(WriteAll(path, cut));
      EXPECT_FALSE(DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str(), &hashing).decoded);

      ASSERT_TRUE(WriteAll(path, c.container));
      DecodeResult decode = DecompressFileInPlace(g_DecodeFolder, path.c_str(), path.c_str(), &hashing);
      ASSERT_TRUE(decode.decoded);
      const DecodedDigest& taken = decode.digest;
      ASSERT_TRUE(taken.computed) << "error " << taken.error;
      unsigned char written[kDigestSize];
      ASSERT_TRUE(HashFile(path.c_str(), written));
      EXPECT_EQ(memcmp(taken.bytes, written, kDigestSize), 0);
    }
    if (onThread) StopDigestThread(&hashing);
  }
}

// Every payload container of the build, staged as the program stages it, becomes its file.
TEST_F(InPlaceDecode, EveryPayloadContainerDecodesToItsOriginal) {
  int decoded = 0;
  for (int row = 0; row < kPayloadCount; ++row) {
    const PayloadEntry& e = g_PayloadTable[row];
    std::wstring stored = e.resourceName;
    for (wchar_t& c : stored) c = static_cast<wchar_t>(towupper(c));
    std::vector<std::pair<std::wstring, std::wstring>> variants;  // container, original
    std::wstring single = BuildPath(L"packed\\") + stored + L".lzma";
    if (Exists(single)) {
      variants.push_back({single, BuildPath(L"payload\\") + e.fileName});
    } else {
      for (const InterfaceLanguage& lang : InterfaceLanguages()) {
        variants.push_back({BuildPath(L"packed\\") + stored + L"." + std::to_wstring(lang.id) + L".lzma",
                            BuildPath(L"payload\\") + lang.folder + L"\\" + e.fileName});
      }
    }
    for (const auto& v : variants) {
      SCOPED_TRACE(testing::PrintToString(v.first));
      std::wstring staged = Path(e.fileName);
      ASSERT_TRUE(CopyFileW(v.first.c_str(), staged.c_str(), FALSE));
      ASSERT_TRUE(DecompressFileInPlace(g_DecodeFolder, staged.c_str(), staged.c_str()).decoded);
      Bytes original = ReadAll(v.second);
      ASSERT_FALSE(original.empty());
      EXPECT_TRUE(ReadAll(staged) == original);
      ++decoded;
    }
  }
  // Fourteen files for every language and three with a variant in each interface language.
  EXPECT_EQ(decoded, 14 + 3 * kInterfaceLanguageCount);
}

}  // namespace
