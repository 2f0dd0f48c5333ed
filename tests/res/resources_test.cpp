// The built setup program's resources, read back through the platform's resource functions.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/payload_table.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/test_paths.h"

namespace {

constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);   // 1033
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);    // 1041

class SetupResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryExW(BuildPath(L"Quillon_Setup.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() { FreeLibrary(module_); }

  // The bytes of one resource in exactly the given language; empty when it is absent.
  static std::vector<unsigned char> Bytes(const wchar_t* type, const wchar_t* name, WORD lang) {
    HRSRC found = FindResourceExW(module_, type, name, lang);
    if (!found) return {};
    DWORD size = SizeofResource(module_, found);
    auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module_, found)));
    return std::vector<unsigned char>(data, data + size);
  }

  static HMODULE module_;
};
HMODULE SetupResources::module_ = nullptr;

TEST_F(SetupResources, EveryPayloadRowIsAContainerInItsLanguages) {
  ASSERT_NE(module_, nullptr);
  int found = 0;
  int expected = 0;
  for (int row = 0; row < kPayloadCount; ++row) {
    expected += HasVariants(row) ? 2 : 1;
    const PayloadEntry& e = g_PayloadTable[row];
    SCOPED_TRACE(testing::Message() << "row " << row);
    std::vector<WORD> langs = HasVariants(row) ? std::vector<WORD>{kEnglish, kJapanese}
                                                    : std::vector<WORD>{kJapanese};
    for (WORD lang : langs) {
      // Looked up under the table's mixed-case name: the directory keeps upper case.
      std::vector<unsigned char> bytes = Bytes(L"MODULE", e.resourceName, lang);
      ASSERT_GE(bytes.size(), 13u);
      const unsigned char props[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};
      EXPECT_EQ(0, memcmp(bytes.data(), props, 5));
      unsigned long long stored = 0;
      for (int i = 0; i < 8; ++i) stored |= static_cast<unsigned long long>(bytes[5 + i]) << (8 * i);
      std::wstring original = BuildPath(L"payload\\");
      if (HasVariants(row)) original += (lang == kEnglish ? L"1033\\" : L"1041\\");
      original += e.fileName;
      std::vector<unsigned char> file = ReadAll(original);
      ASSERT_FALSE(file.empty()) << "sample file missing";
      EXPECT_EQ(stored, file.size());
      // The embedded bytes are the packed container as the build wrote it.
      std::wstring packed = BuildPath(L"packed\\");
      std::wstring upper = e.resourceName;
      CharUpperW(&upper[0]);
      packed += upper;
      if (HasVariants(row)) packed += (lang == kEnglish ? L".1033" : L".1041");
      packed += L".lzma";
      EXPECT_EQ(bytes, ReadAll(packed));
      ++found;
    }
    if (!HasVariants(row)) {
      EXPECT_TRUE(Bytes(L"MODULE", e.resourceName, kEnglish).empty());
    }
  }
  EXPECT_EQ(found, expected);
}

TEST_F(SetupResources, LanguageVariantsDiffer) {
  for (int row = 0; row < kPayloadCount; ++row) {
    if (!HasVariants(row)) continue;
    const wchar_t* name = g_PayloadTable[row].resourceName;
    std::vector<unsigned char> en = Bytes(L"MODULE", name, kEnglish);
    std::vector<unsigned char> ja = Bytes(L"MODULE", name, kJapanese);
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(ja.empty());
    EXPECT_NE(en, ja) << "row " << row;
  }
}

TEST_F(SetupResources, ManifestIsTheAuthoredOne) {
  std::vector<unsigned char> manifest = Bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), kEnglish);
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(manifest, ReadAll(SourcePath(L"res\\setup.manifest")));
  std::string text(manifest.begin(), manifest.end());
  for (const char* needle :
       {"level=\"requireAdministrator\" uiAccess=\"false\"", "name=\"Microsoft.Windows.Common-Controls\"",
        "version=\"6.0.0.0\" processorArchitecture=\"X86\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
        ">true</dpiAware>", "<assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"X86\""}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
}

TEST_F(SetupResources, VersionResource) {
  std::wstring exe = BuildPath(L"Quillon_Setup.exe");
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 5));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(26, 0));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 5));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(26, 0));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(LOWORD(*translation), 0x0409);
  EXPECT_EQ(HIWORD(*translation), 1200);

  const struct { const wchar_t* key; const wchar_t* value; } strings[] = {
      {L"FileDescription", L"Lockmere Setup Application"}, {L"FileVersion", L"5.1.0.26"},
      {L"InternalName", L"Quillon_Setup.exe"}, {L"OriginalFilename", L"Quillon_Setup.exe"},
      {L"ProductName", L"Lockmere"}, {L"ProductVersion", L"5.1.0.26"},
      {L"CompanyName", L"VELTO INC."}, {L"LegalCopyright", L"Copyright (C) VELTO INC."},
  };
  for (const auto& s : strings) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len)) << query.size();
    EXPECT_STREQ(value, s.value);
  }
}

}  // namespace
