// PrepareDialogTemplate over the built setup program's own template, in a process whose Windows
// version the test run sets (Windows 7 or Windows 10), and the dialog created from the block.
//
//   template_block_<version> --ui=<tag of res/languages.list>
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_paths.h"
#include "support/ui_language.h"
#include "template_check.h"
#include "wizard/dialog_template.h"

namespace {

// Main fills both globals before RUN_ALL_TESTS, and the fixture, the helpers and the dialog test
// read them from there. Controls and TemplateSize dereference g_ui unchecked, so neither may run
// during static initialization.
const InterfaceLanguage* g_ui = nullptr;
HMODULE g_setup = nullptr;

// The return type keeps the array bound of 13. The order of the entries is part of the expectation
// and differs between languages: the lower separator is entry 9 in English but entry 6 in
// Japanese.
const ExpectedControl (&Controls())[13] { return ExpectedTemplateIn(*g_ui).controls; }
size_t TemplateSize() { return ExpectedTemplateIn(*g_ui).size; }

// The template as the resource loader picks it for this process's interface language.
std::vector<uint8_t> Authored() {
  HRSRC found = FindResourceW(g_setup, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(5));
  // An empty result makes the size assertion in SetUp fail, so a missing resource ends as a test
  // failure and not as a null read.
  if (!found) return {};
  auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(g_setup, found)));
  return std::vector<uint8_t>(data, data + SizeofResource(g_setup, found));
}

struct MessageFont {
  std::u16string face;
  WORD points;
};

// Read here independently of the code under test.
MessageFont SystemMessageFont() {
  NONCLIENTMETRICSW m = {};
  m.cbSize = sizeof m;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A negative lfHeight is a character height and a positive one a cell height; only the magnitude
  // is used. At 96 dpi, -12 gives 12 * 72 / 96 = 9 points.
  LONG h = m.lfMessageFont.lfHeight;
  return {reinterpret_cast<const char16_t*>(m.lfMessageFont.lfFaceName),
          static_cast<WORD>(MulDiv(h < 0 ? -h : h, 72, dpi))};
}

class TemplateBlock : public ::testing::Test {
 protected:
  // Each test gets a fresh block. The size check comes first, so a template picked in the wrong
  // language stops the test before any content is compared. A failed assertion here skips the test
  // body.
  void SetUp() override {
    ASSERT_NE(g_setup, nullptr);
    authored_ = Authored();
    ASSERT_EQ(authored_.size(), TemplateSize());
    block_ = PrepareDialogTemplate(g_setup);
    ASSERT_NE(block_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even after SetUp failed, when there may be no block to free.
    if (block_) GlobalFree(block_);
  }
  // Casting the handle straight to a pointer is valid only for fixed memory, which
  // FixedBlockWithSlack checks.
  const uint8_t* Data() const { return static_cast<const uint8_t*>(static_cast<void*>(block_)); }

  std::vector<uint8_t> authored_;
  HGLOBAL block_ = nullptr;
};

TEST_F(TemplateBlock, VersionIsAsTheRunSetIt) {
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
#if QUILLON_EXPECT_WIN7
  EXPECT_EQ(v.dwMajorVersion, 6u);
  EXPECT_EQ(v.dwMinorVersion, 1u);
#else
  // A process without a manifest naming Windows 10 is told 6.2 there, so anything above 6.1 is
  // accepted.
  EXPECT_TRUE(v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 1))
      << v.dwMajorVersion << "." << v.dwMinorVersion;
#endif
}

TEST_F(TemplateBlock, FixedBlockWithSlack) {
  EXPECT_EQ(GlobalSize(block_), TemplateSize() + 64);
  // Fixed memory: the handle is the address.
  EXPECT_EQ(GlobalLock(block_), static_cast<void*>(block_));
  GlobalUnlock(block_);
  EXPECT_EQ(GlobalFlags(block_) & GMEM_DISCARDED, 0u);
}

TEST_F(TemplateBlock, ContentFollowsTheVersion) {
  const uint8_t* data = Data();
  // For Windows 7 the block must be the authored template byte for byte, followed by 64 zero
  // bytes; the font checks below apply only to later versions.
  if (QUILLON_EXPECT_WIN7) {
    EXPECT_EQ(0, memcmp(data, authored_.data(), authored_.size()));
    for (size_t i = authored_.size(); i < authored_.size() + 64; ++i) ASSERT_EQ(data[i], 0) << i;
    return;
  }
  MessageFont font = SystemMessageFont();
  ASSERT_FALSE(font.face.empty());
  TplDialog d;
  // The whole block is the limit, not the authored size, because a longer face name pushes the
  // records into the slack.
  ASSERT_TRUE(ParseTemplate(data, GlobalSize(block_), &d));
  EXPECT_TRUE(d.face == font.face);
  EXPECT_EQ(d.pointSize, font.points);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.charset, 1);
  EXPECT_EQ(d.style, 0x80C800C8u);
  ExpectWizardControls(d, Controls());
  printf("message font of %u characters, %u points; records from offset %u\n",
         static_cast<unsigned>(font.face.size()), font.points, static_cast<unsigned>(d.controls[0].offset));
  // Six bytes of size, weight, italic and charset precede the face, which takes two bytes per
  // character plus its NUL; records then start on a multiple of 4. For 8 characters: 42 + 6 + 18 =
  // 66, rounded up to 68.
  EXPECT_EQ(d.controls[0].offset, (kFontSizeFieldOffset + 6 + 2 * (font.face.size() + 1) + 3) / 4 * 4);

  wchar_t face[128];
  WORD points = 0;
  ASSERT_EQ(GetMessageFontFace(face, &points), 1);
  EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(face)) == font.face);
  EXPECT_EQ(points, font.points);
}

// TRUE for WM_INITDIALOG lets the system set the default focus; FALSE leaves every other message
// to the default handling.
INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(TemplateBlock, DialogHasEveryControl) {
  wchar_t path[MAX_PATH];
  GetSystemDirectoryW(path, MAX_PATH);
  wcscat_s(path, L"\\Riched20.dll");
  // Loading this library registers the RichEdit20W class. It must happen before the dialog is
  // created, since creation fails on an unknown control class.
  HMODULE richEdit = LoadLibraryW(path);
  ASSERT_NE(richEdit, nullptr);

  HWND dialog = CreateDialogIndirectParamW(g_setup, static_cast<LPCDLGTEMPLATEW>(static_cast<void*>(block_)),
                                           nullptr, QuietProc, 0);
  ASSERT_NE(dialog, nullptr) << "error " << GetLastError();
  TplDialog d;
  ASSERT_TRUE(ParseTemplate(Data(), GlobalSize(block_), &d));

  // Creation order is the order of the children.
  HWND child = GetWindow(dialog, GW_CHILD);
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(testing::Message() << "control " << i + 1);
    const ExpectedControl& e = Controls()[i];
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(static_cast<int32_t>(GetWindowLongPtrW(child, GWLP_ID)), e.id);
    wchar_t cls[64] = {};
    GetClassNameW(child, cls, 64);
    const wchar_t* expectedClass = e.classOrdinal == 0x80 ? L"Button" : (e.classOrdinal == 0x82 ? L"Static" : L"RichEdit20W");
    // Window class names are case-insensitive, so the comparison is too.
    EXPECT_EQ(_wcsicmp(cls, expectedClass), 0) << cls;
    LONG style = GetWindowLongW(child, GWL_STYLE);
    // Only these two bits are compared. The radio buttons, with style 0x40000009, are expected to
    // be hidden, so both sides are 0 for them.
    EXPECT_EQ(style & WS_VISIBLE, static_cast<LONG>(e.style & WS_VISIBLE));
    EXPECT_EQ(style & WS_TABSTOP, static_cast<LONG>(e.style & WS_TABSTOP));
    // An empty caption is still a non-null pointer and is checked here as empty text; only the
    // logo has a null one.
    if (e.caption) {
      wchar_t text[64] = {};
      GetWindowTextW(child, text, 64);
      EXPECT_TRUE(std::u16string(reinterpret_cast<const char16_t*>(text)) == e.caption);
    } else {
      // The logo shows bitmap 119 although its template text holds no string.
      HBITMAP logo = reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
      ASSERT_NE(logo, nullptr);
      BITMAP info = {};
      ASSERT_TRUE(GetObjectW(logo, sizeof info, &info));
      EXPECT_EQ(info.bmWidth, 48);
      EXPECT_EQ(info.bmHeight, 48);
    }
    // The low four bits of a button's style hold its type, so the mask separates the radio buttons
    // from the push buttons.
    if (e.classOrdinal == 0x80 && (e.style & 0xF) == BS_AUTORADIOBUTTON) {
      EXPECT_EQ(SendMessageW(child, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    }
    child = GetWindow(child, GW_HWNDNEXT);
  }
  // Running out of children exactly here shows that the dialog has no control beyond the 13.
  EXPECT_EQ(child, nullptr);

  // The dialog's font is the one the block names.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf = {};
  ASSERT_TRUE(GetObjectW(font, sizeof lf, &lf));
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // This reverses the conversion in SystemMessageFont: 9 points at 96 dpi give a height of -12.
  EXPECT_EQ(lf.lfHeight, -MulDiv(d.pointSize, dpi, 72));

  // The dialog goes first, because the rich edit control's window procedure lives in the library
  // freed next.
  DestroyWindow(dialog);
  FreeLibrary(richEdit);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_ui = &RequestedInterfaceLanguage(argc, argv);
  // Mapped for its resources only, so none of the setup program's code runs. If loading fails,
  // g_setup stays null and SetUp fails each test.
  g_setup = LoadLibraryExW(BuildPath(L"Quillon_Setup.exe").c_str(), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  int result = RUN_ALL_TESTS();
  if (g_setup) FreeLibrary(g_setup);
  return result;
}
