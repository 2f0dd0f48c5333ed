// The walk from a top folder down through held folders, the writes made at its end and the undo
// that reaches its records the same way: a level or an entry that is a link refuses the call, the
// link is named, and nothing behind it (a user's folder) is read, written, renamed or deleted.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/held_path.h"
#include "files/held_write.h"
#include "journal/held_undo.h"
#include "support/files.h"
#include "support/links.h"

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

struct BelowCase {
  const wchar_t* top;
  const wchar_t* path;
  bool below;
};

TEST(HeldPathNames, BelowMeansTheTopsTextThenASeparatorAndAName) {
  const BelowCase cases[] = {
      {L"C:\\Program Files", L"C:\\Program Files\\VELTO", true},
      {L"C:\\Program Files", L"c:\\program files\\VELTO\\x", true},  // names compare as the platform does
      {L"C:\\Program Files\\", L"C:\\Program Files\\VELTO", true},
      {L"C:\\Program Files", L"C:\\Program Files (x86)\\VELTO", false},  // a sibling of a longer name
      {L"C:\\Program Files", L"C:\\Program FilesX\\VELTO", false},
      {L"C:\\Program Files", L"C:\\Program Files", false},
      {L"C:\\Program Files", L"C:\\Program Files\\", false},
      {L"C:\\Program Files", L"C:\\Users\\me\\Desktop\\x.lnk", false},
      {L"", L"C:\\Program Files\\VELTO", false},
  };
  for (const BelowCase& c : cases) {
    EXPECT_EQ(IsBelowFolder(c.top, c.path), c.below) << Narrow(c.top) << " / " << Narrow(c.path);
  }
}

// top\a\b\c, and outside it a user's folder with a file of the name the writes use.
class HeldWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = TempFolder() + L"held-walk-top";
    outside_ = TempFolder() + L"held-walk-outside";
    RemoveTreeWithLinks(top_);
    RemoveTreeWithLinks(outside_);
    ASSERT_TRUE(CreateDirectoryW(top_.c_str(), nullptr));
    for (const wchar_t* level : {L"\\a", L"\\a\\b", L"\\a\\b\\c"}) {
      ASSERT_TRUE(CreateDirectoryW((top_ + level).c_str(), nullptr));
    }
    ASSERT_TRUE(CreateDirectoryW(outside_.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(outside_ + L"\\file.txt", std::string("the user's bytes")));
    ASSERT_TRUE(CreateDirectoryW((outside_ + L"\\c").c_str(), nullptr));
    ASSERT_TRUE(WriteAll(outside_ + L"\\c\\file.txt", std::string("more of the user's")));
    before_ = Listing();
  }
  void TearDown() override {
    RemoveTreeWithLinks(top_ + L"\\a\\b");
    RemoveTreeWithLinks(top_);
    RemoveTreeWithLinks(outside_);
  }

  // The level at relative (below top) swapped for a link to the outside folder.
  void SwapForLink(const std::wstring& relative) {
    const std::wstring level = top_ + relative;
    ASSERT_TRUE(MoveFileExW(level.c_str(), (level + L".aside").c_str(), 0));
    ASSERT_TRUE(MakeLink(LinkKind::kFolder, level, outside_));
  }

  // Every entry of the outside folder with its bytes.
  std::vector<std::string> Listing() {
    std::vector<std::string> entries;
    for (const wchar_t* name : {L"\\file.txt", L"\\c\\file.txt", L"\\new.txt", L"\\c\\new.txt", L"\\made", L"\\c\\made"}) {
      std::vector<unsigned char> bytes = ReadAll(outside_ + name);
      entries.push_back(Narrow(name) + (Exists(outside_ + name) ? "=" + std::string(bytes.begin(), bytes.end()) : " absent"));
    }
    return entries;
  }

  std::wstring top_, outside_;
  std::vector<std::string> before_;
};

TEST_F(HeldWalk, PlainLevelsAreHeldDownToTheLeafsFolder) {
  HeldPath held;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  ASSERT_TRUE(HoldPathParent(top_.c_str(), (top_ + L"\\a\\b\\c\\file.txt").c_str(), FILE_SHARE_READ, &held, &found,
                             &failure));
  EXPECT_EQ(found, EntryFound::kPlain);
  EXPECT_EQ(held.count, 4u);
  EXPECT_STREQ(held.leaf, L"file.txt");
  EXPECT_EQ(_wcsicmp(HeldParentOf(held).path, (top_ + L"\\a\\b\\c").c_str()), 0);
  ReleaseHeldPath(&held);
  EXPECT_EQ(held.count, 0u);

  ASSERT_TRUE(HoldPathParent(top_.c_str(), (top_ + L"\\a\\missing\\file.txt").c_str(), FILE_SHARE_READ, &held, &found,
                             &failure));
  EXPECT_EQ(found, EntryFound::kAbsent);
  EXPECT_EQ(_wcsicmp(failure.path, (top_ + L"\\a\\missing").c_str()), 0) << Narrow(failure.path);
  EXPECT_EQ(held.count, 0u);

  // Deeper than the walk holds: refused, not cut short.
  std::wstring deep = top_;
  for (int level = 1; level <= 8; ++level) {
    deep += L"\\" + std::to_wstring(level);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  deep += L"\\file.txt";
  EXPECT_FALSE(HoldPathParent(top_.c_str(), deep.c_str(), FILE_SHARE_READ, &held, &found, &failure));
  EXPECT_FALSE(HoldPathParent(top_.c_str(), L"C:\\elsewhere\\file.txt", FILE_SHARE_READ, &held, &found, &failure));
}

// Each write at the end of a walk whose level is a link: refused, the link named, the outside
// folder as it was.
TEST_F(HeldWalk, EveryWriteThroughALinkedLevelIsRefusedAndNamesTheLink) {
  const wchar_t* levels[] = {L"\\a", L"\\a\\b"};
  for (const wchar_t* level : levels) {
    SCOPED_TRACE(Narrow(level));
    SwapForLink(level);
    const std::wstring link = top_ + level;
    const std::wstring below = top_ + L"\\a\\b";  // the level a write below c walks through
    HANDLE handle = INVALID_HANDLE_VALUE;
    Failure failures[5];
    const bool done[5] = {
        CreateFolderBelow(top_.c_str(), (below + L"\\c\\made").c_str(), &failures[0]),
        OpenForWriteBelow(top_.c_str(), (below + L"\\c\\file.txt").c_str(), GENERIC_WRITE, &handle, &failures[1]),
        OpenForWriteBelow(top_.c_str(), (below + L"\\c\\new.txt").c_str(), GENERIC_WRITE, &handle, &failures[2]),
        RenameFileBelow(top_.c_str(), (below + L"\\c\\file.txt").c_str(), (top_ + L"\\moved.txt").c_str(),
                        &failures[3]),
        DeleteFileBelow(top_.c_str(), (below + L"\\c\\file.txt").c_str(), &failures[4]),
    };
    const char* names[5] = {"create a folder", "write over a file", "make a file", "rename a file", "delete a file"};
    for (int i = 0; i < 5; ++i) {
      EXPECT_FALSE(done[i]) << names[i];
      EXPECT_EQ(failures[i].error, static_cast<DWORD>(kErrorReparsePointEncountered)) << names[i];
      EXPECT_EQ(_wcsicmp(failures[i].path, link.c_str()), 0) << names[i] << ": " << Narrow(failures[i].path);
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    EXPECT_EQ(Listing(), before_);
    EXPECT_FALSE(Exists(top_ + L"\\moved.txt"));
    RemoveTreeWithLinks(link);
    ASSERT_TRUE(MoveFileExW((link + L".aside").c_str(), link.c_str(), 0));
  }
}

// The same when the entry itself is the link: the folder to be made, the file to be written.
TEST_F(HeldWalk, AnEntryThatIsALinkIsNeitherFollowedNorReplaced) {
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, top_ + L"\\a\\b\\c\\made", outside_ + L"\\c"));
  ASSERT_TRUE(MakeLink(LinkKind::kFile, top_ + L"\\a\\b\\c\\file.txt", outside_ + L"\\file.txt"));
  Failure failure;
  EXPECT_FALSE(CreateFolderBelow(top_.c_str(), (top_ + L"\\a\\b\\c\\made").c_str(), &failure));
  HANDLE handle = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(OpenForWriteBelow(top_.c_str(), (top_ + L"\\a\\b\\c\\file.txt").c_str(), GENERIC_WRITE, &handle,
                                 &failure));
  EXPECT_EQ(failure.error, static_cast<DWORD>(kErrorReparsePointEncountered));
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  EXPECT_EQ(Listing(), before_);
}

// The undo of each kind of record below a linked level: refused and named, the outside folder as
// it was, the kept copy still there; the same records undone when the way is plain again.
TEST_F(HeldWalk, TheUndoDoesNotFollowALinkedLevelAndUndoesThePlainWay) {
  const std::wstring c = top_ + L"\\a\\b\\c";
  ASSERT_TRUE(WriteAll(c + L"\\file.txt", std::string("written by the run")));
  ASSERT_TRUE(CreateDirectoryW((c + L"\\made").c_str(), nullptr));
  ASSERT_TRUE(WriteAll(c + L"\\new.txt", std::string("made by the run")));
  const std::wstring backupPath = TempFolder() + L"held-walk-backup";
  ASSERT_TRUE(WriteAll(backupPath, std::string("what was kept")));
  static UndoRecord folder, created, kept;
  for (UndoRecord* record : {&folder, &created, &kept}) memset(record, 0, sizeof *record);
  wcscpy_s(folder.path, kPathCapacity, (c + L"\\made").c_str());
  wcscpy_s(created.path, kPathCapacity, (c + L"\\new.txt").c_str());
  wcscpy_s(kept.path, kPathCapacity, (c + L"\\file.txt").c_str());
  kept.attributes = FILE_ATTRIBUTE_READONLY;
  static CopyBlocks blocks;
  HANDLE backup = CreateFileW(backupPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(backup, INVALID_HANDLE_VALUE);

  SwapForLink(L"\\a\\b");
  const std::wstring link = top_ + L"\\a\\b";
  Failure failure;
  EXPECT_FALSE(UndoHeldCreatedFolder(top_.c_str(), folder, &failure));
  EXPECT_EQ(_wcsicmp(failure.path, link.c_str()), 0) << Narrow(failure.path);
  EXPECT_EQ(failure.error, static_cast<DWORD>(kErrorReparsePointEncountered));
  EXPECT_FALSE(UndoHeldCreatedFile(top_.c_str(), created, &failure));
  EXPECT_EQ(_wcsicmp(failure.path, link.c_str()), 0) << Narrow(failure.path);
  EXPECT_FALSE(UndoHeldKeptFile(top_.c_str(), kept, backup, backupPath.c_str(), &blocks, &failure));
  EXPECT_EQ(_wcsicmp(failure.path, link.c_str()), 0) << Narrow(failure.path);
  EXPECT_FALSE(RestoreHeldAttributesIfPresent(top_.c_str(), kept));
  EXPECT_EQ(Listing(), before_);
  EXPECT_EQ(GetFileAttributesW((outside_ + L"\\c\\file.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

  RemoveTreeWithLinks(link);
  ASSERT_TRUE(MoveFileExW((link + L".aside").c_str(), link.c_str(), 0));
  EXPECT_TRUE(UndoHeldCreatedFolder(top_.c_str(), folder, &failure));
  EXPECT_TRUE(UndoHeldCreatedFile(top_.c_str(), created, &failure));
  EXPECT_TRUE(UndoHeldKeptFile(top_.c_str(), kept, backup, backupPath.c_str(), &blocks, &failure)) << Narrow(failure.path);
  CloseHandle(backup);
  DeleteFileW(backupPath.c_str());
  EXPECT_FALSE(Exists(c + L"\\made"));
  EXPECT_FALSE(Exists(c + L"\\new.txt"));
  std::vector<unsigned char> bytes = ReadAll(c + L"\\file.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "what was kept");
  EXPECT_NE(GetFileAttributesW((c + L"\\file.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW((c + L"\\file.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  // Undone twice: what is gone is done.
  EXPECT_TRUE(UndoHeldCreatedFolder(top_.c_str(), folder, &failure));
  EXPECT_TRUE(UndoHeldCreatedFile(top_.c_str(), created, &failure));
}

}  // namespace
