// The built setup program's resources, read back through the platform's resource functions.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "identity/product_identity.h"

#include "payload/payload_table.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/product_version.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

namespace {

// The manifests and version resources are stored in English, whatever the interface languages.
constexpr WORD kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033
// The payload's single-language files are stored under the table's shared language.
constexpr WORD kShared = kSharedLanguageId;

// The version resources' version: the product's version and the build number, which this test
// states itself.
constexpr unsigned kBuildNumber = 26;
const std::wstring kFileVersion = std::wstring(expected::kVersionNumber) + L"." + std::to_wstring(kBuildNumber);

class SetupResources : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Mapped as data, so the setup program's code does not run and its imports are not loaded; the
    // resource functions still accept the handle.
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
    // Copies the bytes out, because the locked pointer leads into the mapped module and needs no
    // unlock or free of its own.
    return std::vector<unsigned char>(data, data + size);
  }

  // Shared by the whole suite. The first test asserts that it is not null.
  static HMODULE module_;
};
HMODULE SetupResources::module_ = nullptr;

TEST_F(SetupResources, EveryPayloadRowIsAContainerInItsLanguages) {
  ASSERT_NE(module_, nullptr);
  int found = 0;
  int expected = 0;
  for (int row = 0; row < kPayloadCount; ++row) {
    expected += HasVariants(row) ? kInterfaceLanguageCount : 1;
    const PayloadEntry& e = g_PayloadTable[row];
    SCOPED_TRACE(testing::Message() << "row " << row);
    std::vector<WORD> langs;
    if (HasVariants(row)) {
      for (const InterfaceLanguage& l : InterfaceLanguages()) langs.push_back(l.id);
    } else {
      langs.push_back(kShared);
    }
    for (WORD lang : langs) {
      // Looked up under the table's mixed-case name: the directory keeps upper case.
      std::vector<unsigned char> bytes = Bytes(L"MODULE", e.resourceName, lang);
      ASSERT_GE(bytes.size(), 13u);
      const unsigned char props[5] = {0x5D, 0x00, 0x00, 0x00, 0x01};
      EXPECT_EQ(0, memcmp(bytes.data(), props, 5));
      unsigned long long stored = 0;
      for (int i = 0; i < 8; ++i) stored |= static_cast<unsigned long long>(bytes[5 + i]) << (8 * i);
      std::wstring original = BuildPath(L"payload\\");
      if (HasVariants(row)) original += std::wstring(InterfaceLanguageWithId(lang)->folder) + L"\\";
      original += e.fileName;
      std::vector<unsigned char> file = ReadAll(original);
      ASSERT_FALSE(file.empty()) << "sample file missing";
      EXPECT_EQ(stored, file.size());
      // The embedded bytes are the packed container as the build wrote it.
      std::wstring packed = BuildPath(L"packed\\");
      std::wstring upper = e.resourceName;
      CharUpperW(&upper[0]);
      packed += upper;
      if (HasVariants(row)) packed += L"." + std::to_wstring(lang);
      packed += L".lzma";
      EXPECT_EQ(bytes, ReadAll(packed));
      ++found;
    }
    if (!HasVariants(row)) {
      // Under no other language of the table.
      for (const InterfaceLanguage& l : InterfaceLanguages()) {
        if (l.id != kShared) {
          EXPECT_TRUE(Bytes(L"MODULE", e.resourceName, l.id).empty()) << l.tag;
        }
      }
    }
  }
  EXPECT_EQ(found, expected);
}

TEST_F(SetupResources, LanguageVariantsDiffer) {
  for (int row = 0; row < kPayloadCount; ++row) {
    if (!HasVariants(row)) continue;
    const wchar_t* name = g_PayloadTable[row].resourceName;
    for (const InterfaceLanguage& one : InterfaceLanguages()) {
      for (const InterfaceLanguage& other : InterfaceLanguages()) {
        if (other.index <= one.index) continue;
        std::vector<unsigned char> a = Bytes(L"MODULE", name, one.id);
        std::vector<unsigned char> b = Bytes(L"MODULE", name, other.id);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_NE(a, b) << "row " << row << ", " << one.tag << " and " << other.tag;
      }
    }
  }
}

TEST_F(SetupResources, ManifestIsTheAuthoredOne) {
  std::vector<unsigned char> manifest = Bytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), kEnglish);
  ASSERT_FALSE(manifest.empty());
  // Compared byte for byte, so even a changed line ending or encoding in the embedded copy fails.
  EXPECT_EQ(manifest, ReadAll(SourcePath(L"res\\setup.manifest")));
  std::string text(manifest.begin(), manifest.end());
  // Equality with the source says nothing about what the source holds, so the settings that matter
  // are looked for in the text too.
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
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(expected::kVersionMinor, expected::kVersionMajor));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(kBuildNumber, expected::kVersionPatch));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(expected::kVersionMinor, expected::kVersionMajor));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(kBuildNumber, expected::kVersionPatch));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(LOWORD(*translation), 0x0409);
  EXPECT_EQ(HIWORD(*translation), 1200);

  const struct { const wchar_t* key; const wchar_t* value; } strings[] = {
      {L"FileDescription", L"Lockmere Setup Application"}, {L"FileVersion", kFileVersion.c_str()},
      {L"InternalName", L"Quillon_Setup.exe"}, {L"OriginalFilename", L"Quillon_Setup.exe"},
      {L"ProductName", L"Lockmere"}, {L"ProductVersion", kFileVersion.c_str()},
      {L"CompanyName", L"VELTO INC."}, {L"LegalCopyright", L"Copyright (C) VELTO INC."},
  };
  for (const auto& s : strings) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.key;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len)) << query.size();
    EXPECT_STREQ(value, s.value);
  }
}

// ---- Both programs: the manifest's compatibility section and the version resources ----

// The bytes of one resource of a program file in exactly the given language.
std::vector<unsigned char> ResourceOf(const std::wstring& exe, const wchar_t* type, const wchar_t* name, WORD lang) {
  // Opens the file for this one call, unlike the suite's Bytes, so it works for either program. A
  // file that cannot be opened gives the same empty result as an absent resource.
  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return {};
  std::vector<unsigned char> bytes;
  if (HRSRC found = FindResourceExW(module, type, name, lang)) {
    DWORD size = SizeofResource(module, found);
    auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    // The copy has to be made before FreeLibrary below, which unmaps the memory that data points
    // into.
    if (data) bytes.assign(data, data + size);
  }
  FreeLibrary(module);
  return bytes;
}

std::vector<unsigned char> ManifestOf(const std::wstring& exe) {
  return ResourceOf(exe, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), kEnglish);
}

// Resumes one character after each hit, so overlapping hits count separately: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

struct ProgramCase {
  const wchar_t* exe;       // below the build folder
  const wchar_t* manifest;  // its source, below the source folder, or what the build wrote from one
  bool built;               // below the build folder
  bool commonControls;      // the setup program's dialog takes the visual styles
};
const ProgramCase kPrograms[] = {
    {L"Quillon_Setup.exe", L"res\\setup.manifest", false, true},
    // Written by the build from uninst.manifest.in with the product's version.
    {L"payload\\Uninst.exe", L"payload\\uninst\\uninst.manifest", true, false},
};

TEST(ProgramManifests, DeclareWindows7To11AndKeepTheirSettings) {
  // The published identifiers of Windows 7, 8, 8.1 and 10 (which also stands for 11).
  const char* systems[] = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(testing::Message() << "program " << std::string(c.exe, c.exe + wcslen(c.exe)));
    std::vector<unsigned char> manifest = ManifestOf(BuildPath(c.exe));
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(manifest, ReadAll(c.built ? BuildPath(c.manifest) : SourcePath(c.manifest)));
    const std::string text(manifest.begin(), manifest.end());
    const size_t open = text.find("<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">");
    const size_t close = text.find("</compatibility>");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    const std::string section = text.substr(open, close - open);
    EXPECT_EQ(Count(text, "<compatibility"), 1u);
    const size_t application = section.find("<application>");
    ASSERT_NE(application, std::string::npos);
    EXPECT_EQ(Count(section, "<supportedOS "), 4u);
    for (const char* id : systems) {
      EXPECT_EQ(Count(section.substr(application), std::string("<supportedOS Id=\"") + id + "\"/>"), 1u) << id;
    }
    // The settings it had before stay as they were, once each.
    EXPECT_EQ(Count(text, "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"), 1u);
    EXPECT_EQ(Count(text, "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"),
              1u);
    EXPECT_EQ(Count(text, "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
                          "version=\"6.0.0.0\" processorArchitecture=\"X86\" publicKeyToken=\"6595b64144ccf1df\" "
                          "language=\"*\"/>"),
              c.commonControls ? 1u : 0u);
  }
}

// The uninstaller's manifest names the product's version (its three numbers and a 0), which the
// build writes into it.
TEST(ProgramManifests, UninstallerNamesTheProductsVersion) {
  std::vector<unsigned char> manifest = ManifestOf(BuildPath(L"payload\\Uninst.exe"));
  const std::string text(manifest.begin(), manifest.end());
  const std::wstring number = kVersionLabel + kVersionPrefixLength;
  const std::string identity = "<assemblyIdentity version=\"" + std::string(number.begin(), number.end()) +
                               ".0\" processorArchitecture=\"X86\" name=\"VELTO.Lockmere.Uninstall\"";
  EXPECT_EQ(Count(text, identity), 1u) << identity;
}

// The exit code of a copy of the probe that carries the given manifest (none when empty).
DWORD VersionSeenWith(const std::vector<unsigned char>& manifest, const wchar_t* copyName) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring copy = std::wstring(temp) + copyName;
  // Works on a copy in the temporary folder, so the built probe stays without the manifest for the
  // next call. FALSE lets the copy replace one left by an earlier run.
  if (!CopyFileW(BuildPath(L"tests\\res\\os_version_probe.exe").c_str(), copy.c_str(), FALSE)) return 0;
  // With no manifest given, the copy runs just as it was built.
  if (!manifest.empty()) {
    HANDLE update = BeginUpdateResourceW(copy.c_str(), FALSE);
    if (!update) return 0;
    // The manifest goes in under the same type, name and language that ManifestOf reads.
    // EndUpdateResourceW must write it out before the process starts, because Windows reads the
    // manifest when it creates the process.
    if (!UpdateResourceW(update, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), kEnglish,
                         const_cast<unsigned char*>(manifest.data()), static_cast<DWORD>(manifest.size())) ||
        !EndUpdateResourceW(update, FALSE)) {
      // 0 stands for failure here and below. It cannot pass for a result, as the test expects 6002
      // or 10000.
      return 0;
    }
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to its command line, so it gets a modifiable string; the quotes keep
  // a temporary path with blanks in one piece.
  std::wstring command = L"\"" + copy + L"\"";
  DWORD code = 0;
  // A manifest that requires an administrator makes this call fail when the test process is not
  // elevated, and the result is then 0.
  if (CreateProcessW(copy.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // The code stays 0 unless the probe ends within 30 seconds.
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  DeleteFileW(copy.c_str());
  return code;
}

// The test prefix reports Windows 10. Windows (and Wine) shows a program without the section
// version 6.2, as to one written for Windows 8; with it, the real 10.0.
TEST(ProgramManifests, MakeTheProcessSeeTheRealWindowsVersion) {
  // The probe returns major * 1000 + minor, so 6.2 is 6002 and 10.0 is 10000. This first run is
  // the baseline that ties the higher number to the manifest.
  EXPECT_EQ(VersionSeenWith({}, L"probe_plain.exe"), 6002u) << "a program without the section";
  for (const ProgramCase& c : kPrograms) {
    std::vector<unsigned char> manifest = ManifestOf(BuildPath(c.exe));
    ASSERT_FALSE(manifest.empty());
    EXPECT_EQ(VersionSeenWith(manifest, L"probe_manifested.exe"), 10000u)
        << "with the manifest of " << std::string(c.exe, c.exe + wcslen(c.exe));
  }
}

// A program's version data, copied out of the file so that it outlives the buffer it was read
// from. The other fields mean something once read is true; a translation of 0 or a key absent from
// strings was not found.
struct VersionInfo {
  bool read = false;
  VS_FIXEDFILEINFO fixed{};
  DWORD translation = 0;
  std::map<std::wstring, std::wstring> strings;
};

VersionInfo ReadVersionInfo(const std::wstring& exe) {
  VersionInfo v;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  if (size == 0) return v;
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(exe.c_str(), 0, size, info.data())) return v;
  void* value = nullptr;
  UINT len = 0;
  // The length is checked before the copy, so a block shorter than the structure is not read past
  // its end.
  if (!VerQueryValueW(info.data(), L"\\", &value, &len) || len < sizeof v.fixed) return v;
  v.fixed = *static_cast<VS_FIXEDFILEINFO*>(value);
  if (VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &len) && len == 4) {
    v.translation = *static_cast<DWORD*>(value);
  }
  for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                             L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    // A missing key is left out and does not fail the read, so it shows up as a difference between
    // the maps.
    if (VerQueryValueW(info.data(), query.c_str(), &value, &len)) v.strings[key] = static_cast<wchar_t*>(value);
  }
  // Set last, after the fixed part has been copied; each earlier return leaves it false.
  v.read = true;
  return v;
}

TEST(UninstallerVersion, NamesTheProductsVersionAndMakerWithItsOwnDescription) {
  const VersionInfo uninst = ReadVersionInfo(BuildPath(L"payload\\Uninst.exe"));
  const VersionInfo setup = ReadVersionInfo(BuildPath(L"Quillon_Setup.exe"));
  ASSERT_TRUE(uninst.read);
  ASSERT_TRUE(setup.read);
  EXPECT_EQ(uninst.fixed.dwFileVersionMS, MAKELONG(expected::kVersionMinor, expected::kVersionMajor));
  EXPECT_EQ(uninst.fixed.dwFileVersionLS, MAKELONG(kBuildNumber, expected::kVersionPatch));
  EXPECT_EQ(uninst.fixed.dwProductVersionMS, setup.fixed.dwProductVersionMS);
  EXPECT_EQ(uninst.fixed.dwProductVersionLS, setup.fixed.dwProductVersionLS);
  EXPECT_EQ(uninst.fixed.dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(LOWORD(uninst.translation), 0x0409);
  EXPECT_EQ(HIWORD(uninst.translation), 1200);
  const std::map<std::wstring, std::wstring> want = {
      {L"CompanyName", L"VELTO INC."}, {L"FileDescription", L"Lockmere uninstaller"},
      {L"FileVersion", kFileVersion}, {L"InternalName", L"Uninst.exe"},
      {L"LegalCopyright", L"Copyright (C) VELTO INC."}, {L"OriginalFilename", L"Uninst.exe"},
      {L"ProductName", L"Lockmere"}, {L"ProductVersion", kFileVersion},
  };
  EXPECT_EQ(uninst.strings, want);
  // The same maker, copyright, product and version as the setup program, and a description of
  // its own.
  for (const wchar_t* key : {L"CompanyName", L"LegalCopyright", L"ProductName", L"ProductVersion", L"FileVersion"}) {
    EXPECT_EQ(uninst.strings.at(key), setup.strings.at(key));
  }
  EXPECT_NE(uninst.strings.at(L"FileDescription"), setup.strings.at(L"FileDescription"));
  // The version the label shows is the version of the resources.
  EXPECT_EQ(uninst.strings.at(L"ProductVersion").rfind(std::wstring(kVersionLabel + kVersionPrefixLength) + L".", 0), 0u);
}

// ---- Both programs: no structured exception handlers, and the header says so ----

struct PeImage {
  // True once every section header has been read and each executable section copied. When it is
  // false, the other fields may be partly filled.
  bool parsed = false;
  WORD dllCharacteristics = 0;
  // Stays 0 when the header's directory list is too short to have this entry.
  DWORD loadConfigSize = 0;
  std::vector<std::vector<unsigned char>> code;  // the executable sections' bytes
};

PeImage ParsePe(const std::vector<unsigned char>& file) {
  PeImage pe;
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return pe;
  // Headers are copied into local structures because their offsets in the byte buffer need not be
  // aligned for direct access.
  IMAGE_DOS_HEADER dos;
  memcpy(&dos, file.data(), sizeof dos);
  // The offset is signed, and a negative one would turn into a huge size_t in the cast below.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return pe;
  const size_t at = static_cast<size_t>(dos.e_lfanew);
  if (file.size() < at + sizeof(IMAGE_NT_HEADERS32)) return pe;
  IMAGE_NT_HEADERS32 nt;
  memcpy(&nt, file.data() + at, sizeof nt);
  // Accepts 32-bit images alone, since the structures used here and the fs:[0] search are for
  // 32-bit code.
  if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return pe;
  pe.dllCharacteristics = nt.OptionalHeader.DllCharacteristics;
  if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG) {
    pe.loadConfigSize = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG].Size;
  }
  // The section table follows the optional header at the size the file records. With the NT
  // headers at 128, 24 bytes before the optional header and 224 in it, the table starts at 376.
  size_t section = at + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i, section += sizeof(IMAGE_SECTION_HEADER)) {
    if (file.size() < section + sizeof(IMAGE_SECTION_HEADER)) return pe;
    IMAGE_SECTION_HEADER header;
    memcpy(&header, file.data() + section, sizeof header);
    if (!(header.Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
    const size_t start = header.PointerToRawData;
    // The raw size is padded to the file alignment and the virtual size may go beyond the file's
    // data, so the smaller is taken: raw 0x400 and virtual 0x3A5 give 0x3A5 bytes, without the
    // padding.
    const size_t size = std::min<size_t>(header.SizeOfRawData, header.Misc.VirtualSize);
    if (file.size() < start + size) return pe;
    pe.code.emplace_back(file.begin() + start, file.begin() + start + size);
  }
  pe.parsed = true;
  return pe;
}

// Instructions that read or write the head of the 32-bit handler chain, fs:[0], with a 32-bit
// displacement of 0: how a frame-based handler is put on the chain and taken off again. Every
// compiler's registration sequence has one.
size_t HandlerChainAccesses(const std::vector<unsigned char>& code) {
  size_t found = 0;
  const unsigned char zero[4] = {0, 0, 0, 0};
  // The longest form is 7 bytes: prefix, opcode, ModRM and a 4-byte displacement. Adding to i, not
  // subtracting from the size, keeps code shorter than that from wrapping around. The scan tries
  // each offset without decoding instruction lengths.
  for (size_t i = 0; i + 7 <= code.size(); ++i) {
    if (code[i] != 0x64) continue;  // the fs segment prefix
    const unsigned char op = code[i + 1];
    // These two forms have no ModRM byte, so the displacement starts one byte earlier than in the
    // forms below.
    if ((op == 0xA1 || op == 0xA3) && memcmp(&code[i + 2], zero, 4) == 0) {
      ++found;  // mov eax, fs:[0] / mov fs:[0], eax
      continue;
    }
    const unsigned char modrm = code[i + 2];
    // The mask drops the register bits, so any register matches: in 64 89 25 00 00 00 00, which is
    // mov fs:[0], esp, 0x25 & 0xC7 is 0x05.
    const bool absolute = (modrm & 0xC7) == 0x05;  // mod 00, r/m 101: a bare 32-bit displacement
    const bool move = op == 0x89 || op == 0x8B || op == 0xC7;
    // Here the middle bits of ModRM select the operation and not a register, so the whole byte has
    // to match.
    const bool pushPop = (op == 0xFF && modrm == 0x35) || (op == 0x8F && modrm == 0x05);
    if ((move && absolute) || pushPop) {
      if (memcmp(&code[i + 3], zero, 4) == 0) ++found;
    }
  }
  return found;
}

TEST(ExceptionHandlers, TheProgramsRegisterNoneAndTheirHeadersSaySo) {
  // The search finds a real registration: the fixture pushes a handler onto the chain.
  const PeImage fixture = ParsePe(ReadAll(BuildPath(L"tests\\res\\seh_frame_fixture.exe")));
  ASSERT_TRUE(fixture.parsed);
  size_t fixtureAccesses = 0;
  for (const auto& code : fixture.code) fixtureAccesses += HandlerChainAccesses(code);
  // The count is exact, so it shows both that three different encodings are recognised and that
  // nothing else in the fixture matches.
  EXPECT_EQ(fixtureAccesses, 3u) << "push fs:[0], mov fs:[0], esp and mov fs:[0], eax";

  for (const ProgramCase& c : kPrograms) {
    SCOPED_TRACE(testing::Message() << "program " << std::string(c.exe, c.exe + wcslen(c.exe)));
    const PeImage pe = ParsePe(ReadAll(BuildPath(c.exe)));
    ASSERT_TRUE(pe.parsed);
    // Without any code to search, the count of 0 expected below would prove nothing.
    ASSERT_FALSE(pe.code.empty());
    size_t accesses = 0;
    // Sections are searched one by one, so bytes at the end of one and the start of the next
    // cannot form a match.
    for (const auto& code : pe.code) accesses += HandlerChainAccesses(code);
    EXPECT_EQ(accesses, 0u) << "code that puts a handler on the chain";
    EXPECT_EQ(pe.loadConfigSize, 0u) << "no load configuration, so no handler table either";
    EXPECT_NE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH, 0) << std::hex << pe.dllCharacteristics;
    // The other marks the programs had stay.
    EXPECT_NE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT, 0);
    EXPECT_NE(pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, 0);
  }
}

}  // namespace
