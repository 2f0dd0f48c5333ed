// The payload digests: the platform's SHA-256 over known vectors, and copies of the real program
// whose payload was changed after the build, refused before the wizard with the damaged-program
// box, the changed row named in the log and nothing installed; the program as built passes, and
// so does a copy whose changed digest is that of a variant this interface does not stage.
#include <windows.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "payload/payload_digest.h"
#include "setup/process_support.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/message_box.h"
#include "support/product_version.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

const InterfaceLanguage* g_ui = nullptr;
const wchar_t* const kTitle = expected::kProductTitle;
// The language a single-language row is stored under.
constexpr WORD kShared = kSharedLanguageId;

std::string Hex(const unsigned char* digest) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < kDigestSize; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

TEST(PayloadDigest, HashFileGivesTheKnownSha256) {
  const std::wstring path = TempFolder() + L"digest_test.bin";
  struct Case {
    std::string content;
    const char* sha256;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Longer than one read block.
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteAll(path, c.content));
    unsigned char digest[kDigestSize];
    ASSERT_TRUE(HashFile(path.c_str(), digest));
    EXPECT_EQ(Hex(digest), c.sha256) << c.content.size() << " bytes";
  }
  DeleteFileW(path.c_str());
  unsigned char digest[kDigestSize];
  EXPECT_FALSE(HashFile(path.c_str(), digest));
}

std::vector<unsigned char> ResourceOf(const std::wstring& exe, const wchar_t* type, const wchar_t* name, WORD lang) {
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  std::vector<unsigned char> bytes;
  HRSRC found = module ? FindResourceExW(module, type, name, lang) : nullptr;
  if (found) {
    auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    bytes.assign(data, data + SizeofResource(module, found));
  }
  if (module) FreeLibrary(module);
  return bytes;
}

bool ReplaceResource(const std::wstring& exe, const wchar_t* type, const wchar_t* name, WORD lang,
                     std::vector<unsigned char> bytes) {
  HANDLE update = BeginUpdateResourceW(exe.c_str(), FALSE);
  if (!update) return false;
  bool replaced = UpdateResourceW(update, type, name, lang, bytes.data(), static_cast<DWORD>(bytes.size())) != 0;
  return EndUpdateResourceW(update, !replaced) && replaced;
}

// ---- The rows of the payload list and the variant of each that this prefix stages ----

// The language the resource lookup picks for a row with variants here, and another one.
WORD InterfaceLanguage() { return g_ui->id; }
WORD OtherLanguage() { return OtherInterfaceLanguage(*g_ui).id; }

int RowNamed(const wchar_t* fileName) {
  const std::vector<PayloadRow>& rows = PayloadRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (wcscmp(rows[i].fileName, fileName) == 0) return static_cast<int>(i);
  }
  return -1;
}

int FirstRowWithVariants() {
  const std::vector<PayloadRow>& rows = PayloadRows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].variants) return static_cast<int>(i);
  }
  return -1;
}

// The resource name as the directory keeps it.
std::wstring Stored(int row) {
  std::wstring name = PayloadRows()[row].resourceName;
  CharUpperW(&name[0]);
  return name;
}

WORD StagedLanguage(int row) { return PayloadRows()[row].variants ? InterfaceLanguage() : kShared; }

// ---- Copies of the program changed after the build ----

// DEFAULT.INI's container replaced by a well-formed one of other bytes of the same size (packed
// by the build from the sample with its letters upper-cased).
bool ReplaceDefaultIni(const std::wstring& exe, int) {
  std::vector<unsigned char> other = ReadAll(BuildPath(L"tests\\payload\\other_default.ini.lzma"));
  std::vector<unsigned char> sample = ReadAll(BuildPath(L"payload\\default.ini"));
  if (other.size() < 13 || sample.empty()) return false;
  unsigned long long stored = 0;
  for (int i = 0; i < 8; ++i) stored |= static_cast<unsigned long long>(other[5 + i]) << (8 * i);
  if (stored != sample.size()) return false;
  return ReplaceResource(exe, L"MODULE", L"DEFAULT.INI", kShared, other);
}

// The row's staged variant replaced by the container of the row beside it: well-formed, another file.
bool NeighbourContainer(const std::wstring& exe, int row) {
  const int neighbour = row == 0 ? 1 : row - 1;
  std::vector<unsigned char> other = ResourceOf(exe, L"MODULE", Stored(neighbour).c_str(), StagedLanguage(neighbour));
  return !other.empty() && ReplaceResource(exe, L"MODULE", Stored(row).c_str(), StagedLanguage(row), other);
}

// The digest table's line of this row and language with one hex digit changed.
bool FalsifyDigest(const std::wstring& exe, int row, WORD language) {
  const wchar_t* type = MAKEINTRESOURCEW(10);  // RT_RCDATA
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  std::vector<unsigned char> table = ResourceOf(exe, type, L"PAYLOADDIGESTS", neutral);
  std::string text(table.begin(), table.end());
  const std::wstring stored = Stored(row);
  const std::string prefix = std::to_string(row) + " " + std::string(stored.begin(), stored.end()) + " " +
                             std::to_string(language) + " ";
  size_t line = text.compare(0, prefix.size(), prefix) == 0 ? 0 : text.find("\n" + prefix);
  if (line == std::string::npos) return false;
  if (line != 0) ++line;
  char& digit = text[line + prefix.size()];
  digit = digit == '0' ? '1' : '0';
  return ReplaceResource(exe, type, L"PAYLOADDIGESTS", neutral, std::vector<unsigned char>(text.begin(), text.end()));
}
bool WrongDigest(const std::wstring& exe, int row) { return FalsifyDigest(exe, row, StagedLanguage(row)); }
bool OtherLanguagesDigestWrong(const std::wstring& exe, int row) { return FalsifyDigest(exe, row, OtherLanguage()); }

// The variant of this interface's language holds a copy of the other language's bytes.
bool OtherLanguageCopied(const std::wstring& exe, int row) {
  std::vector<unsigned char> other = ResourceOf(exe, L"MODULE", Stored(row).c_str(), OtherLanguage());
  return !other.empty() && ReplaceResource(exe, L"MODULE", Stored(row).c_str(), InterfaceLanguage(), other);
}

// The parts of the program's file that the resource lookup reads, little-endian.
uint32_t Read32(const std::vector<unsigned char>& image, size_t at) {
  if (at + 4 > image.size()) return 0;
  return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}
size_t Read16(const std::vector<unsigned char>& image, size_t at) {
  return at + 2 <= image.size() ? static_cast<size_t>(image[at] | image[at + 1] << 8) : 0;
}

// The entries of the resource directory at offset (within the resource section at base): for
// each, the offset of its name field in the file and its two fields.
struct DirectoryEntry {
  size_t at;
  uint32_t name, target;
};
std::vector<DirectoryEntry> Entries(const std::vector<unsigned char>& image, size_t base, uint32_t offset) {
  std::vector<DirectoryEntry> entries;
  size_t directory = base + offset;
  if (directory + 16 > image.size()) return entries;
  const size_t count = Read16(image, directory + 12) + Read16(image, directory + 14);  // named and numbered
  for (size_t i = 0; i < count; ++i) {
    const size_t at = directory + 16 + 8 * i;
    entries.push_back({at, Read32(image, at), Read32(image, at + 4)});
  }
  return entries;
}

bool NameIs(const std::vector<unsigned char>& image, size_t base, uint32_t name, const std::wstring& expected) {
  if (!(name & 0x80000000u)) return false;
  const size_t at = base + (name & 0x7FFFFFFFu);
  if (at + 2 > image.size()) return false;
  const size_t length = Read16(image, at);
  if (length != expected.size() || at + 2 + 2 * length > image.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Read16(image, at + 2 + 2 * i) != expected[i]) return false;
  }
  return true;
}

// The file offset of the directory of the row's languages in image, and the offset of the
// resource section it is relative to; 0 when not found.
size_t LanguageDirectory(const std::vector<unsigned char>& image, int row, size_t* base) {
  const uint32_t pe = Read32(image, 0x3C);
  if (pe + 24 > image.size()) return 0;
  const size_t sections = Read16(image, pe + 6);
  const size_t optional = Read16(image, pe + 20);
  const uint32_t resourceRva = Read32(image, pe + 24 + 112);  // data directory 2 of a 32-bit image
  *base = 0;
  for (size_t i = 0; i < sections; ++i) {
    const size_t header = pe + 24 + optional + 40 * i;
    const uint32_t address = Read32(image, header + 12), size = Read32(image, header + 8);
    const uint32_t raw = Read32(image, header + 20);
    if (resourceRva >= address && resourceRva < address + size) *base = raw + (resourceRva - address);
  }
  if (*base == 0) return 0;
  for (const DirectoryEntry& type : Entries(image, *base, 0)) {
    if (!NameIs(image, *base, type.name, L"MODULE") || !(type.target & 0x80000000u)) continue;
    for (const DirectoryEntry& name : Entries(image, *base, type.target & 0x7FFFFFFFu)) {
      if (NameIs(image, *base, name.name, Stored(row)) && (name.target & 0x80000000u)) {
        return *base + (name.target & 0x7FFFFFFFu);
      }
    }
  }
  return 0;
}

// The directory entry of this interface's language made to point at the other language's data:
// one resource under both languages, the other language's bytes, as an editor could leave it.
bool OtherLanguageSameBytes(const std::wstring& exe, int row) {
  std::vector<unsigned char> image = ReadAll(exe);
  size_t base = 0;
  const size_t directory = LanguageDirectory(image, row, &base);
  if (directory == 0) return false;
  size_t staged = 0;
  uint32_t other = 0;
  for (const DirectoryEntry& language : Entries(image, base, static_cast<uint32_t>(directory - base))) {
    if (language.name == InterfaceLanguage()) staged = language.at;
    if (language.name == OtherLanguage()) other = language.target;
  }
  if (staged == 0 || other == 0) return false;
  for (int i = 0; i < 4; ++i) image[staged + 4 + i] = static_cast<unsigned char>(other >> (8 * i));
  return WriteAll(exe, image);
}

// The entry of this interface's language taken out of the directory: the lookup falls back to
// the other language's variant.
bool InterfaceVariantRemoved(const std::wstring& exe, int row) {
  std::vector<unsigned char> image = ReadAll(exe);
  size_t base = 0;
  const size_t directory = LanguageDirectory(image, row, &base);
  if (directory == 0) return false;
  const std::vector<DirectoryEntry> languages = Entries(image, base, static_cast<uint32_t>(directory - base));
  for (size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].name != InterfaceLanguage()) continue;
    const size_t end = languages.back().at + 8;
    std::copy(image.begin() + static_cast<ptrdiff_t>(languages[i].at + 8), image.begin() + static_cast<ptrdiff_t>(end),
              image.begin() + static_cast<ptrdiff_t>(languages[i].at));
    std::fill(image.begin() + static_cast<ptrdiff_t>(end - 8), image.begin() + static_cast<ptrdiff_t>(end), 0);
    const size_t ids = Read16(image, directory + 14) - 1;  // languages are numbered entries
    image[directory + 14] = static_cast<unsigned char>(ids);
    image[directory + 15] = static_cast<unsigned char>(ids >> 8);
    return WriteAll(exe, image);
  }
  return false;
}

bool Unchanged(const std::wstring&, int) { return true; }

struct Road {
  const char* name;
  bool (*prepare)(const std::wstring& exe, int row);
  int (*row)();  // the row the change is made to
  bool refused;
};

int NoRow() { return -1; }
int FirstRow() { return 0; }
int LastRow() { return static_cast<int>(PayloadRows().size()) - 1; }
int DefaultIni() { return RowNamed(L"default.ini"); }
int HelpFile() { return RowNamed(L"Tallen.chm"); }

// A program started with /log: the first failure line of the log, empty when there is none.
std::string FirstFailureLine(const std::wstring& log) {
  std::vector<unsigned char> bytes = ReadAll(log);
  std::string text(bytes.begin(), bytes.end());
  size_t at = text.find("FAILED");
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

PROCESS_INFORMATION StartWithLog(const std::wstring& exe, const std::wstring& log) {
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  std::wstring command = L"\"" + exe + L"\" /log \"" + log + L"\"";
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    pi.hProcess = nullptr;
  }
  return pi;
}

std::wstring InstallFolder() {
  wchar_t folder[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder);
  return std::wstring(folder) + L"\\VELTO\\" + expected::kInstallFolderName;
}

class DamagedPayload : public ::testing::TestWithParam<Road> {};

TEST_P(DamagedPayload, IsRefusedBeforeTheWizard) {
  const Road& road = GetParam();
  const int row = road.row();
  const std::wstring stem = L"Digest Setup " + std::wstring(road.name, road.name + strlen(road.name));
  const std::wstring copy = TempFolder() + stem + L".exe";
  const std::wstring log = TempFolder() + stem + L".log";
  ASSERT_FALSE(Exists(InstallFolder())) << "installed before the run";
  ASSERT_TRUE(CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(road.prepare(copy, row)) << "the copy could not be prepared";

  PROCESS_INFORMATION pi = StartWithLog(copy, log);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND window = WaitForWindow(pi.dwProcessId, kTitle, 30000);
  ASSERT_NE(window, nullptr) << "neither box nor wizard";
  BoxControls controls = ScanBoxControls(window);
  // With the run's /log file named below it.
  const std::wstring damaged = expected::WithLogLocation(expected::kPayloadDamaged.In(*g_ui), log, *g_ui);
  const bool saysDamaged =
      std::find(controls.texts.begin(), controls.texts.end(), damaged) != controls.texts.end();
  // The wizard is a dialog too: it is told from the box by its Next button.
  const bool isWizard = GetDlgItem(window, 1004) != nullptr;
  if (road.refused) {
    EXPECT_TRUE(saysDamaged) << "the box does not say the program is damaged";
    EXPECT_FALSE(isWizard);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  } else {
    EXPECT_TRUE(isWizard) << "the program did not reach the wizard";
    EXPECT_FALSE(saysDamaged);
  }
  if (isWizard) {
    PostMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
  } else {
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);  // so that the next road does not meet this run's mutex
    ADD_FAILURE() << "the program did not end";
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(road.refused ? kExitFailure : kExitUserCancelled));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The refusal is that of the changed row, and nothing is left behind.
  const std::string failure = FirstFailureLine(log);
  if (road.refused) {
    const std::wstring file = PayloadRows()[row].fileName;
    EXPECT_NE(failure.find("\\" + std::string(file.begin(), file.end()) + ":"), std::string::npos)
        << "the first failure does not name the changed row's file: " << failure;
  } else {
    EXPECT_EQ(failure, "");
  }
  EXPECT_FALSE(Exists(InstallFolder())) << "something was installed";
  EXPECT_FALSE(Exists(TempFolder() + stem)) << "the staging folder stayed";
  DeleteFileW(copy.c_str());
  DeleteFileW(log.c_str());
}

// The first and the last row and a row with two variants, each changed in two ways; a copy of
// other bytes of the same size; and the help file, whose two variants are the largest, with the
// other language's file in place of this interface's.
INSTANTIATE_TEST_SUITE_P(
    Copies, DamagedPayload,
    ::testing::Values(Road{"as built", Unchanged, NoRow, false},
                      Road{"default ini other bytes of its size", ReplaceDefaultIni, DefaultIni, true},
                      Road{"default ini wrong digest", WrongDigest, DefaultIni, true},
                      Road{"first row other container", NeighbourContainer, FirstRow, true},
                      Road{"first row wrong digest", WrongDigest, FirstRow, true},
                      Road{"last row other container", NeighbourContainer, LastRow, true},
                      Road{"last row wrong digest", WrongDigest, LastRow, true},
                      Road{"two language row other container", NeighbourContainer, FirstRowWithVariants, true},
                      Road{"two language row wrong digest", WrongDigest, FirstRowWithVariants, true},
                      Road{"two language row other language digest wrong", OtherLanguagesDigestWrong,
                           FirstRowWithVariants, false},
                      Road{"help other language copied", OtherLanguageCopied, HelpFile, true},
                      Road{"help other language same bytes", OtherLanguageSameBytes, HelpFile, true},
                      Road{"help interface language removed", InterfaceVariantRemoved, HelpFile, true}),
    [](const ::testing::TestParamInfo<Road>& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_ui = &RequestedInterfaceLanguage(argc, argv);
  return RUN_ALL_TESTS();
}
