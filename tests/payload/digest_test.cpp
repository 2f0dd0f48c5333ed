// The payload digests: the platform's SHA-256 over known vectors, and copies of the real program
// whose payload was changed after the build, refused before the wizard with the damaged-program
// box; the program as built passes.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "payload/payload_digest.h"
#include "setup/exit_codes.h"
#include "setup/process_support.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/message_box.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

bool g_japanese = false;
const wchar_t* const kTitle = expected::kProductTitle;
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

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

// A copy of the program with DEFAULT.INI's container replaced by a well-formed one of other
// bytes of the same size (packed by the build from the sample with its letters upper-cased).
bool ReplaceDefaultIni(const std::wstring& exe) {
  std::vector<unsigned char> other = ReadAll(BuildPath(L"tests\\payload\\other_default.ini.lzma"));
  std::vector<unsigned char> sample = ReadAll(BuildPath(L"payload\\default.ini"));
  if (other.size() < 13 || sample.empty()) return false;
  unsigned long long stored = 0;
  for (int i = 0; i < 8; ++i) stored |= static_cast<unsigned long long>(other[5 + i]) << (8 * i);
  if (stored != sample.size()) return false;
  return ReplaceResource(exe, L"MODULE", L"DEFAULT.INI", kJapanese, other);
}

// A copy whose digest table records another digest for DEFAULT.INI: one hex digit changed.
bool FalsifyDigestOfDefaultIni(const std::wstring& exe) {
  const wchar_t* type = MAKEINTRESOURCEW(10);  // RT_RCDATA
  const WORD neutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
  std::vector<unsigned char> table = ResourceOf(exe, type, L"PAYLOADDIGESTS", neutral);
  std::string text(table.begin(), table.end());
  size_t line = text.find("DEFAULT.INI 1041 ");
  if (line == std::string::npos) return false;
  char& digit = text[line + 17];
  digit = digit == '0' ? '1' : '0';
  return ReplaceResource(exe, type, L"PAYLOADDIGESTS", neutral, std::vector<unsigned char>(text.begin(), text.end()));
}

bool Unchanged(const std::wstring&) { return true; }

struct Road {
  const char* name;
  bool (*prepare)(const std::wstring& exe);
  bool refused;
};

class DamagedPayload : public ::testing::TestWithParam<Road> {};

TEST_P(DamagedPayload, IsRefusedBeforeTheWizard) {
  const Road& road = GetParam();
  const std::wstring copy = TempFolder() + L"Digest Setup " + std::wstring(road.name, road.name + strlen(road.name)) +
                            L".exe";
  ASSERT_TRUE(CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), copy.c_str(), FALSE));
  ASSERT_TRUE(road.prepare(copy)) << "the copy could not be prepared";

  PROCESS_INFORMATION pi = StartProgram(copy, nullptr);
  ASSERT_NE(pi.hProcess, nullptr);
  HWND window = WaitForWindow(pi.dwProcessId, kTitle, 30000);
  ASSERT_NE(window, nullptr) << "neither box nor wizard";
  wchar_t cls[64];
  GetClassNameW(window, cls, 64);
  BoxControls controls = ScanBoxControls(window);
  const wchar_t* damaged = expected::kPayloadDamaged.In(g_japanese);
  const bool saysDamaged =
      std::find(controls.texts.begin(), controls.texts.end(), damaged) != controls.texts.end();
  // The wizard is a dialog too: it is told from the box by its Next button.
  const bool isWizard = GetDlgItem(window, 1004) != nullptr;
  if (road.refused) {
    EXPECT_TRUE(saysDamaged) << "the box does not say the program is damaged";
    EXPECT_FALSE(isWizard);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  } else {
    EXPECT_TRUE(isWizard) << "the program as built did not reach the wizard";
    EXPECT_FALSE(saysDamaged);
    PostMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
  }
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, static_cast<DWORD>(road.refused ? kExitFailure : kExitUserCancelled));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DeleteFileW(copy.c_str());
}

INSTANTIATE_TEST_SUITE_P(Copies, DamagedPayload,
                         ::testing::Values(Road{"as built", Unchanged, false},
                                           Road{"other container", ReplaceDefaultIni, true},
                                           Road{"wrong digest", FalsifyDigestOfDefaultIni, true}),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_japanese = JapaneseUiRequested(argc, argv);
  return RUN_ALL_TESTS();
}
