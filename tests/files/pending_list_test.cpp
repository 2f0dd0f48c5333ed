// The restart list as text: whole pairs taken out, everything else as it was; and which of the
// list's operations are ours and moot.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/pending_list.h"

namespace {

// A list written with "|" for each NUL, as the Wine tests show one.
std::u16string List(const std::u16string& text) {
  std::u16string list = text;
  for (char16_t& c : list) c = c == u'|' ? u'\0' : c;
  return list;
}

std::string Shown(const std::u16string& list) {
  std::string shown;
  for (char16_t c : list) shown += c == u'\0' ? '|' : c < 0x80 ? static_cast<char>(c) : '?';
  return shown;
}

// The list filtered; an empty result stands for "delete the value".
std::u16string Filtered(const std::u16string& text, KeepPendingOperation keep, void* context, size_t* removed) {
  std::u16string list = List(text);
  const size_t length = FilterPendingList(&list[0], list.size(), keep, context, removed);
  EXPECT_LE(length, list.size());
  list.resize(length);
  return list;
}

bool KeepAllBut(void* context, const PendingOperation& operation) {
  const std::u16string source(operation.source, operation.sourceLength);
  return source != *static_cast<const std::u16string*>(context);
}

TEST(PendingList, WholePairsTakenOutTheRestAsItWas) {
  const struct {
    const char* what;
    std::u16string before;
    std::u16string after;  // empty: the value goes
    size_t removed;
  } cases[] = {
      {"the only pair, a deletion", u"\\??\\C:\\x|||", u"", 1},
      {"between others", u"\\??\\C:\\a|\\??\\C:\\b|\\??\\C:\\x|!\\??\\C:\\y|\\??\\C:\\c|||",
       u"\\??\\C:\\a|\\??\\C:\\b|\\??\\C:\\c|||", 1},
      {"each of two", u"\\??\\C:\\x||\\??\\C:\\b||\\??\\C:\\x|!\\??\\C:\\y||", u"\\??\\C:\\b|||", 2},
      {"at the end", u"\\??\\C:\\b||\\??\\C:\\x|||", u"\\??\\C:\\b|||", 1},
      {"none: untouched", u"\\??\\C:\\x2||\\??\\C:\\b|\\??\\C:\\x|||", u"\\??\\C:\\x2||\\??\\C:\\b|\\??\\C:\\x|||", 0},
      {"a name that only starts the same", u"\\??\\C:\\xy|||", u"\\??\\C:\\xy|||", 0},
      {"no closing NUL", u"\\??\\C:\\x||\\??\\C:\\b||", u"\\??\\C:\\b||", 1},
      {"another's pair cut short stays", u"\\??\\C:\\x||\\??\\C:\\b|\\??\\C:", u"\\??\\C:\\b|\\??\\C:", 1},
      {"another's source without a target stays", u"\\??\\C:\\x||\\??\\C:\\b|", u"\\??\\C:\\b|", 1},
      {"ours cut short is not a whole pair: untouched", u"\\??\\C:\\b||\\??\\C:\\x|", u"\\??\\C:\\b||\\??\\C:\\x|", 0},
      {"two closing NULs", u"\\??\\C:\\x||||", u"", 1},
      {"only a NUL", u"|", u"|", 0},
  };
  const std::u16string ours = u"\\??\\C:\\x";
  for (const auto& c : cases) {
    size_t removed = 99;
    const std::u16string after = Filtered(c.before, KeepAllBut, const_cast<std::u16string*>(&ours), &removed);
    EXPECT_EQ(Shown(after), Shown(List(c.after))) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

TEST(PendingList, EmptyListIsLeftAlone) {
  size_t removed = 99;
  char16_t none[1] = {u'x'};
  EXPECT_EQ(FilterPendingList(none, 0, KeepAllBut, nullptr, &removed), 0u);
  EXPECT_EQ(removed, 0u);
}

// The machine as the sweep asks about it.
struct Machine {
  std::set<std::u16string> present;  // what exists
  std::set<std::u16string> marked;   // folders with our run mark
};

bool Exists(void* context, const char16_t* path, size_t length) {
  return static_cast<Machine*>(context)->present.count(std::u16string(path, length)) != 0;
}
bool Marked(void* context, const char16_t* folder, size_t length) {
  return static_cast<Machine*>(context)->marked.count(std::u16string(folder, length)) != 0;
}

struct Sweep {
  OurRestartPlaces places;
  Machine machine;
};

bool KeepUnlessMoot(void* context, const PendingOperation& operation) {
  return !OurOperationIsMoot(static_cast<Sweep*>(context)->places, operation);
}

#define INSTALL u"C:\\Program Files\\VELTO\\Quillon_Ver.5.1.0"
#define VENDOR u"C:\\Program Files\\VELTO"
#define TEMP u"C:\\users\\me\\Temp"

TEST(PendingList, OursAndMootTakenOutOthersAsTheyWere) {
  static const char16_t* const kStems[] = {u"Quillon_Setup", u"Uninst"};
  static const size_t kStemLengths[] = {13, 6};
  const std::u16string install = INSTALL, vendor = VENDOR, temp = TEMP u"\\";
  Sweep sweep;
  sweep.places = {install.c_str(), install.size(), vendor.c_str(), vendor.size(), temp.c_str(), temp.size(),
                  kStems, kStemLengths, 2, Exists, Marked, &sweep.machine};
  sweep.machine.present = {INSTALL, INSTALL u"\\Lockmere.exe", INSTALL u"\\Waiting.exe.new-at-restart",
                           TEMP u"\\Uninst.0badf00d", TEMP u"\\Uninst.0badf00d\\Uninst.exe", TEMP u"\\Uninst.12345678",
                           u"C:\\other\\present"};
  sweep.machine.marked = {TEMP u"\\Uninst.0badf00d"};
  const struct {
    const char* what;
    std::u16string before;
    std::u16string after;  // empty: the value goes
    size_t removed;
  } cases[] = {
      {"a working folder removed since: its three deletions",
       u"\\??\\" TEMP u"\\Uninst.deadbeef\\Uninst.exe||\\??\\" TEMP u"\\Uninst.deadbeef\\run-mark||\\??\\" TEMP
       u"\\Uninst.deadbeef|||",
       u"", 3},
      {"between another program's, which stay byte for byte",
       u"\\??\\C:\\other\\new|!\\??\\C:\\other\\old|\\??\\" TEMP u"\\Quillon_Setup.0123ABCD\\backup\\0||\\??\\C:\\other\\gone|||",
       u"\\??\\C:\\other\\new|!\\??\\C:\\other\\old|\\??\\C:\\other\\gone|||", 1},
      {"a replacement whose new file is gone",
       u"\\??\\" INSTALL u"\\Lockmere.exe.new-at-restart|!\\??\\" INSTALL u"\\Lockmere.exe|\\??\\C:\\other\\gone|||",
       u"\\??\\C:\\other\\gone|||", 1},
      {"a replacement whose new file waits stays",
       u"\\??\\" INSTALL u"\\Waiting.exe.new-at-restart|!\\??\\" INSTALL u"\\Waiting.exe|||",
       u"\\??\\" INSTALL u"\\Waiting.exe.new-at-restart|!\\??\\" INSTALL u"\\Waiting.exe|||", 0},
      {"deletions of ours whose files are still there stay",
       u"\\??\\" INSTALL u"\\Lockmere.exe||\\??\\" INSTALL u"||\\??\\" TEMP u"\\Uninst.0badf00d\\Uninst.exe|||",
       u"\\??\\" INSTALL u"\\Lockmere.exe||\\??\\" INSTALL u"||\\??\\" TEMP u"\\Uninst.0badf00d\\Uninst.exe|||", 0},
      {"in a marked run folder still there, a file gone",
       u"\\??\\" TEMP u"\\Uninst.0badf00d\\run-mark|||", u"", 1},
      {"a folder named as ours but without our mark stays",
       u"\\??\\" TEMP u"\\Uninst.12345678\\gone|||", u"\\??\\" TEMP u"\\Uninst.12345678\\gone|||", 0},
      {"names that are not our runs' stay",
       u"\\??\\" TEMP u"\\Uninst.1234567\\x||\\??\\" TEMP u"\\Uninstaller\\x||\\??\\" TEMP
       u"\\Quillon_Setup.0123abcdz\\x||\\??\\" TEMP u"\\Other.0123abcd\\x||\\??\\" TEMP u"||\\??\\" TEMP u"\\x|||",
       u"\\??\\" TEMP u"\\Uninst.1234567\\x||\\??\\" TEMP u"\\Uninstaller\\x||\\??\\" TEMP
       u"\\Quillon_Setup.0123abcdz\\x||\\??\\" TEMP u"\\Other.0123abcd\\x||\\??\\" TEMP u"||\\??\\" TEMP u"\\x|||",
       0},
      {"a released program's folder name, gone", u"\\??\\" TEMP u"\\quillon_setup\\backup\\3|||", u"", 1},
      {"the install folder in another case of ASCII letters",
       u"\\??\\c:\\PROGRAM FILES\\velto\\quillon_ver.5.1.0\\Gone.exe||\\??\\C:\\other\\x|||", u"\\??\\C:\\other\\x|||", 1},
      {"the vendor folder itself, gone; the maker's other folders stay",
       u"\\??\\" VENDOR u"||\\??\\" VENDOR u"\\Other Product\\x||\\??\\" INSTALL u".old\\x|||",
       u"\\??\\" VENDOR u"\\Other Product\\x||\\??\\" INSTALL u".old\\x|||", 1},
      {"another's rename onto a file of ours stays",
       u"\\??\\C:\\other\\gone|!\\??\\" INSTALL u"\\Lockmere.exe|||",
       u"\\??\\C:\\other\\gone|!\\??\\" INSTALL u"\\Lockmere.exe|||", 0},
      {"written without its \\??\\", INSTALL u"\\Gone.exe|||", u"", 1},
      {"another program's, gone or not, stay", u"\\??\\C:\\other\\gone||\\??\\C:\\other\\present|||",
       u"\\??\\C:\\other\\gone||\\??\\C:\\other\\present|||", 0},
  };
  for (const auto& c : cases) {
    size_t removed = 99;
    const std::u16string after = Filtered(c.before, KeepUnlessMoot, &sweep, &removed);
    EXPECT_EQ(Shown(after), Shown(List(c.after))) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

TEST(PendingList, DeletionsInTheProductsFolders) {
  const std::u16string install = INSTALL, vendor = VENDOR;
  OurRestartPlaces places = {install.c_str(), install.size(), vendor.c_str(), vendor.size(), nullptr, 0,
                             nullptr, nullptr, 0, nullptr, nullptr, nullptr};
  const struct {
    const char* what;
    std::u16string before;
    std::u16string after;  // empty: the value goes
  } cases[] = {
      {"a removal's deletions of held files and folders",
       u"\\??\\" INSTALL u"\\Lockmere.exe||\\??\\" INSTALL u"\\Tallen||\\??\\" INSTALL u"||\\??\\" VENDOR u"|||", u""},
      {"replacements stay, and others' deletions",
       u"\\??\\" INSTALL u"\\Lockmere.exe.new-at-restart|!\\??\\" INSTALL u"\\Lockmere.exe|\\??\\" INSTALL
       u"\\Lockmere.exe||\\??\\C:\\other\\x||\\??\\" TEMP u"\\Uninst.0badf00d||\\??\\" VENDOR u"\\Other Product||\\??\\" INSTALL
       u".old\\x|||",
       u"\\??\\" INSTALL u"\\Lockmere.exe.new-at-restart|!\\??\\" INSTALL u"\\Lockmere.exe|\\??\\C:\\other\\x||\\??\\" TEMP
       u"\\Uninst.0badf00d||\\??\\" VENDOR u"\\Other Product||\\??\\" INSTALL u".old\\x|||"},
  };
  for (const auto& c : cases) {
    std::u16string list = List(c.before);
    size_t removed = 0;
    const size_t length = FilterPendingList(
        &list[0], list.size(),
        [](void* context, const PendingOperation& operation) {
          return !DeletesInProductFolders(*static_cast<OurRestartPlaces*>(context), operation);
        },
        &places, &removed);
    list.resize(length);
    EXPECT_EQ(Shown(list), Shown(List(c.after))) << c.what;
  }
}

TEST(PendingList, NamesAndFolders) {
  size_t length = 0;
  const std::u16string target = u"!\\??\\C:\\a";
  const char16_t* path = PendingPathOf(target.c_str(), target.size(), &length);
  EXPECT_EQ(std::u16string(path, length), u"C:\\a");
  const struct {
    std::u16string path, folder;
    bool within;
  } folders[] = {
      {u"C:\\a\\b", u"C:\\a", true},  {u"C:\\a", u"C:\\a", true},   {u"C:\\ab", u"C:\\a", false},
      {u"C:\\a\\b", u"C:\\a\\", true}, {u"C:\\x", u"C:\\", true},   {u"C:\\", u"", false},
      {u"C:\\A\\B", u"c:\\a", true},  {u"C:\\\u00c4\\b", u"C:\\\u00e4", false},
  };
  for (const auto& f : folders) {
    EXPECT_EQ(PendingPathWithin(f.path.c_str(), f.path.size(), f.folder.c_str(), f.folder.size()), f.within)
        << Shown(f.path) << " in " << Shown(f.folder);
  }
}

}  // namespace
