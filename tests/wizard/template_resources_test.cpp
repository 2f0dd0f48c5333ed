// The built setup program's dialog templates, logo bitmap and icon group, read back through the
// platform's resource functions.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/test_paths.h"
#include "support/ui_language.h"
#include "template_check.h"
#include "wizard/template_font.h"

namespace {

// The language the artwork is stored under, once for every language.
constexpr WORD kShared = kSharedLanguageId;

// Set once for the suite and read by Bytes and Languages. The tests that use it check it first,
// because the resource functions take a null module to mean the running program and would search
// the test's own resources.
HMODULE g_setup = nullptr;

// Returns a copy, so the bytes do not depend on the module staying loaded. A resource that is not
// found gives an empty vector, which the callers' size checks then report.
std::vector<uint8_t> Bytes(WORD type, WORD name, WORD lang) {
  HRSRC found = FindResourceExW(g_setup, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(name), lang);
  if (!found) return {};
  DWORD size = SizeofResource(g_setup, found);
  auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(g_setup, found)));
  return std::vector<uint8_t>(data, data + size);
}

// The enumeration passes the LONG_PTR through untouched; it carries the address of the vector in
// Languages. Returning FALSE would end the enumeration after the first language.
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR out) {
  reinterpret_cast<std::vector<WORD>*>(out)->push_back(lang);
  return TRUE;
}

// Every language a resource is stored in.
std::vector<WORD> Languages(WORD type, WORD name) {
  std::vector<WORD> langs;
  EnumResourceLanguagesW(g_setup, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(name), AddLanguage,
                         reinterpret_cast<LONG_PTR>(&langs));
  return langs;
}

// Put together byte by byte, so p needs no alignment; the top byte is widened before the shift to
// keep it out of the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

class SetupArtwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Mapped as data: no code of the setup program runs.
    g_setup = LoadLibraryExW(BuildPath(L"Quillon_Setup.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() { FreeLibrary(g_setup); }
};

TEST_F(SetupArtwork, DialogTemplatesInBothLanguages) {
  ASSERT_NE(g_setup, nullptr);
  std::vector<WORD> every;
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    SCOPED_TRACE(testing::Message() << "language " << language.id);
    const ExpectedTemplate& expected = ExpectedTemplateIn(language);
    std::vector<uint8_t> t = Bytes(5, 101, language.id);  // RT_DIALOG
    ASSERT_EQ(t.size(), expected.size);
    TplDialog d;
    ASSERT_TRUE(ParseTemplate(t.data(), t.size(), &d));
    ExpectWizardHeader(d);
    ExpectWizardControls(d, expected.controls);
    EXPECT_EQ(d.controls[0].offset, kFirstRecordOffset);
    EXPECT_EQ(d.end, t.size());
    // Byte for byte what the generator wrote, so the resource compiler and linker changed nothing
    // on the way.
    EXPECT_EQ(t, ReadAll(BuildPath((L"res-gen\\wizard_" + std::to_wstring(language.id) + L".dlg").c_str())));
    every.push_back(language.id);
  }
  // Every interface language's and no other; the directory keeps them in the order of their numbers.
  std::sort(every.begin(), every.end());
  EXPECT_EQ(Languages(5, 101), every);
}

TEST_F(SetupArtwork, LogoBitmap) {
  ASSERT_NE(g_setup, nullptr);
  std::vector<uint8_t> b = Bytes(2, 119, kShared);  // RT_BITMAP
  // A bitmap resource has no file header and starts with the 40-byte info header. A row is 48 * 3
  // = 144 bytes, already a multiple of four, so 48 rows make 6912 without padding.
  ASSERT_EQ(b.size(), 40u + 6912u);
  EXPECT_EQ(U32(&b[0]), 40u);   // header size
  EXPECT_EQ(U32(&b[4]), 48u);   // width
  EXPECT_EQ(U32(&b[8]), 48u);   // height: positive, bottom-up
  EXPECT_EQ(U16(&b[12]), 1);    // planes
  EXPECT_EQ(U16(&b[14]), 24);   // bits per pixel
  EXPECT_EQ(U32(&b[16]), 0u);   // BI_RGB
  EXPECT_EQ(U32(&b[32]), 0u);   // no colour table
  const uint8_t* pixels = b.data() + 40;
  // Rows are stored from the bottom up, so the top row is the last one, at 47 * 144 = 6768.
  auto pixel = [&](int x, int yFromTop) { return pixels + (47 - yFromTop) * 144 + x * 3; };
  // White background at the corners, a picture in between.
  for (auto xy : {std::pair<int, int>{0, 0}, {47, 0}, {0, 47}}) {
    const uint8_t* p = pixel(xy.first, xy.second);
    // The AND of the three channels is 0xFF only when each of them is.
    EXPECT_EQ(p[0] & p[1] & p[2], 0xFF) << xy.first << "," << xy.second;
  }
  int coloured = 0;
  // Walks the rows in stored order; for a count the flip does not matter.
  for (int i = 0; i < 48 * 48; ++i) {
    const uint8_t* p = pixels + (i / 48) * 144 + (i % 48) * 3;
    if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF) ++coloured;
  }
  EXPECT_GT(coloured, 48 * 48 / 4);
  EXPECT_EQ(Languages(2, 119), std::vector<WORD>{kShared});  // stored once

  // Zero for width and height, without LR_DEFAULTSIZE, keeps the bitmap's own size, which the
  // checks below rely on.
  HBITMAP loaded = static_cast<HBITMAP>(LoadImageW(g_setup, MAKEINTRESOURCEW(119), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(loaded, nullptr);
  BITMAP info = {};
  ASSERT_TRUE(GetObjectW(loaded, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 48);
  EXPECT_EQ(info.bmHeight, 48);
  DeleteObject(loaded);
}

TEST_F(SetupArtwork, IconGroupOfNineImages) {
  ASSERT_NE(g_setup, nullptr);
  std::vector<uint8_t> g = Bytes(14, 102, kShared);  // RT_GROUP_ICON
  // A 6-byte header and 14 bytes an entry: in a resource the entry ends in a 16-bit icon number
  // where an .ico file has a 32-bit offset.
  ASSERT_EQ(g.size(), 6u + 9u * 14u);
  EXPECT_EQ(U16(&g[0]), 0);
  EXPECT_EQ(U16(&g[2]), 1);  // icons
  EXPECT_EQ(U16(&g[4]), 9);
  const int sizes[3] = {48, 32, 16};
  const int depths[3] = {4, 8, 32};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(testing::Message() << "image " << i + 1);
    const uint8_t* e = &g[6 + i * 14];
    // The sizes run fastest: entry 5 is 16 pixels (5 % 3 = 2) at 8 bits (5 / 3 = 1).
    const int size = sizes[i % 3], bits = depths[i / 3];
    EXPECT_EQ(e[0], size);
    EXPECT_EQ(e[1], size);
    // The colour count is one byte, so 256 colours and more are written as 0.
    EXPECT_EQ(e[2], bits == 4 ? 16 : 0);
    EXPECT_EQ(U16(e + 4), 1);
    EXPECT_EQ(U16(e + 6), bits);
    EXPECT_EQ(U16(e + 12), i + 1);  // icon number
    std::vector<uint8_t> image = Bytes(3, static_cast<WORD>(i + 1), kShared);  // RT_ICON
    ASSERT_EQ(image.size(), U32(e + 8));
    ASSERT_GE(image.size(), 40u);
    EXPECT_EQ(U32(&image[0]), 40u);
    EXPECT_EQ(static_cast<int>(U32(&image[4])), size);
    EXPECT_EQ(static_cast<int>(U32(&image[8])), 2 * size);  // colour rows and mask
    EXPECT_EQ(U16(&image[14]), bits);
    EXPECT_EQ(U32(&image[16]), 0u);
    const size_t palette = bits == 32 ? 0 : (size_t{1} << bits) * 4;
    // Both row lengths are rounded up to 32 bits, the mask at one bit a pixel. For 48 pixels at 4
    // bits the rows take 24 and 8 bytes and the palette 64, so the image is 40 + 64 + 32 * 48 =
    // 1640 bytes.
    const size_t xorRow = ((size * bits + 31) / 32) * 4, andRow = ((size + 31) / 32) * 4;
    EXPECT_EQ(image.size(), 40 + palette + (xorRow + andRow) * size);
    if (bits == 32) {
      // Alpha is used: transparent corners, opaque middle.
      const uint8_t* rows = image.data() + 40;
      // The fourth byte of a pixel is its alpha. The last stored row is the top one, so this is
      // the upper left corner.
      EXPECT_EQ(rows[(size - 1) * xorRow + 3], 0);
      EXPECT_EQ(rows[(size / 2) * xorRow + (size / 3) * 4 + 3], 0xFF);
    }
    // 0x00030000 is the format version this function expects for icon data.
    HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                          size, size, 0);
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
  }
  EXPECT_EQ(Languages(14, 102), std::vector<WORD>{kShared});
  for (WORD id = 1; id <= 9; ++id) EXPECT_EQ(Languages(3, id), std::vector<WORD>{kShared}) << id;
}

// The core's point-size arithmetic agrees with the platform's MulDiv.
TEST(MessageFontPointSize, AgreesWithMulDiv) {
  // Heights of both signs and zero go in; MulDiv gets the magnitude, as the sign must not affect
  // the point size.
  for (int dpi : {72, 96, 120, 144, 192, 240}) {
    for (int height = -200; height <= 200; ++height) {
      WORD expected = static_cast<WORD>(MulDiv(height < 0 ? -height : height, 72, dpi));
      ASSERT_EQ(MessageFontPointSize(height, dpi), expected) << height << "@" << dpi;
    }
  }
  // Covers halves of both signs (7 * 3 / 2 = 10.5 gives 11, -7 gives -11), a zero divisor, and
  // 2147483647 * 3, which is too large over 2 but fits over 4.
  for (int a : {-7, -3, 3, 7, 1000000, 2147483647}) {
    for (int c : {-4, -2, 0, 2, 4, 96}) {
      ASSERT_EQ(RoundedMulDiv(a, 3, c), MulDiv(a, 3, c)) << a << "*3/" << c;
    }
  }
}

}  // namespace
