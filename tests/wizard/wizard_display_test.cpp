// The wizard as the setup program shows it, created from the prepared template in this process:
// at the display's resolution (set for the run through the prefix's LogPixels) every text fits
// its control, measured with the control's own font, and the dialog lies on the screen, on every
// page; under a high-contrast theme the heading takes the theme's window colours. Each page is
// saved as a screenshot beside the end-to-end ones.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload/staging.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "identity/resource_strings.h"
#include "support/test_paths.h"
#include "support/ui_language.h"
#include "wizard/dialog_template.h"
#include "wizard/heading_paint.h"
#include "wizard/screen_capture.h"
#include "wizard/static_type.h"
#include "wizard/wizard.h"
#include "wizard/wizard_page_numbers.h"
#include "wizard/wizard_pages.h"

namespace {

const char* const kPageNames[] = {nullptr, "page1-welcome", "page2-licence", "page3-confirm",
                                  "page4-installing", "page5-complete", "page6-failed"};

// The interface language this prefix's locale gave the process.
const InterfaceLanguage& Ui() { return InterfaceLanguageFor(GetUserDefaultUILanguage()); }
std::string UiName() { return Ui().tag; }

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The resolution CTest set for this run; 96 when it set none.
int ExpectedDpi() {
  const char* dpi = std::getenv("QUILLON_EXPECT_DPI");
  return dpi ? std::atoi(dpi) : 96;
}

std::wstring Text(HWND control) {
  wchar_t buffer[4096];
  buffer[0] = L'\0';
  GetWindowTextW(control, buffer, 4096);
  return buffer;
}

std::string Narrow(const std::wstring& w) {
  char buffer[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string();
}

// The text's extent in the control's own font: DT_CALCRECT keeps the given width for wrapping
// text and grows the height to what the lines need.
RECT MeasureText(HWND control, const std::wstring& text, UINT format, LONG width) {
  HDC dc = GetDC(control);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
  RECT need{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), -1, &need, format | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return need;
}

bool IsTextStatic(HWND control) {
  wchar_t cls[16] = L"";
  GetClassNameW(control, cls, 16);
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & SS_TYPEMASK;
  return lstrcmpiW(cls, L"Static") == 0 && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
}

bool IsButton(HWND control) {
  wchar_t cls[16] = L"";
  GetClassNameW(control, cls, 16);
  return lstrcmpiW(cls, L"Button") == 0;
}

class WizardDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    richEdit_ = LoadLibraryW((std::wstring(system) + L"\\riched20.dll").c_str());
    g_AppIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
    g_HeadingBrush = CreateSolidBrush(RGB(255, 255, 255));
    ComposeProductTitle(g_ProductTitle, kProductTitleCapacity);
  }

  void SetUp() override {
    ASSERT_NE(richEdit_, nullptr);
    // The licence page shows the language's own document, as staged by the program.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"wizard_display_staging";
    CreateDirectoryW(folder_.c_str(), nullptr);
    const std::wstring source = SourcePath((L"payload\\" + std::wstring(Ui().folder) + L"\\License.rtf").c_str());
    ASSERT_TRUE(CopyFileW(source.c_str(), (folder_ + L"\\License.rtf").c_str(), FALSE));
    lstrcpynW(staging_.path, folder_.c_str(), kPathCapacity);
    WizardPage = kWelcomePage;
  }

  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    if (block_) GlobalFree(block_);
    if (g_HeadingFont) DeleteObject(g_HeadingFont);
    g_HeadingFont = nullptr;
    DeleteFileW((folder_ + L"\\License.rtf").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // As RunWizard creates it, from the prepared block, but modeless.
  void Open() {
    block_ = PrepareDialogTemplate(GetModuleHandleW(nullptr));
    ASSERT_NE(block_, nullptr);
    dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(block_), nullptr,
                                         WizardDialogProc, reinterpret_cast<LPARAM>(&session_));
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    PumpWindowMessages();
  }

  void ShowPage(int page) {
    WizardPage = page;
    ShowWizardPage(dialog_, page);
    PumpWindowMessages();
  }

  // Every shown text of the page within its control, and every text control within the dialog.
  void ExpectEveryTextFits(int page) {
    SCOPED_TRACE(testing::Message() << "page " << page << " at " << ScreenDpi() << " dpi");
    RECT dialogClient;
    GetClientRect(dialog_, &dialogClient);
    int measured = 0;
    for (HWND control = GetWindow(dialog_, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
      if (!IsWindowVisible(control)) continue;
      const bool text = IsTextStatic(control);
      const bool button = IsButton(control);
      if (!text && !button) continue;
      const std::wstring caption = Text(control);
      const int id = GetDlgCtrlID(control);
      RECT client, onDialog;
      GetClientRect(control, &client);
      GetWindowRect(control, &onDialog);
      MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&onDialog), 2);
      EXPECT_TRUE(onDialog.left >= 0 && onDialog.top >= 0 && onDialog.right <= dialogClient.right &&
                  onDialog.bottom <= dialogClient.bottom)
          << "control " << id << " reaches beyond the dialog";
      EXPECT_FALSE(caption.empty()) << "control " << id << " shows no text";
      const LONG width = client.right - client.left;
      const LONG height = client.bottom - client.top;
      if (text) {
        const UINT prefix = (GetWindowLongPtrW(control, GWL_STYLE) & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        RECT need = MeasureText(control, caption, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | prefix, width);
        EXPECT_LE(need.right, width) << "control " << id << " is too narrow for a word of \"" << Narrow(caption) << "\"";
        EXPECT_LE(need.bottom, height) << "control " << id << " cuts lines of \"" << Narrow(caption) << "\"";
        if (height - need.bottom < tightest_.room) tightest_ = {page, id, need.bottom, height, height - need.bottom};
      } else {
        // One line; a push button's frame and a radio button's circle take room of their own.
        const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
        const int dpi = ScreenDpi();
        const LONG room = type == BS_AUTORADIOBUTTON ? width - GetSystemMetrics(SM_CXMENUCHECK) - MulDiv(4, dpi, 96)
                                                     : width - 2 * MulDiv(3, dpi, 96);
        RECT need = MeasureText(control, caption, DT_SINGLELINE, width);
        EXPECT_LE(need.right, room) << "button " << id << " cuts \"" << Narrow(caption) << "\"";
        EXPECT_LE(need.bottom, height) << "button " << id << " is too low for \"" << Narrow(caption) << "\"";
      }
      ++measured;
    }
    // Heading, page text or prompt, the three buttons, on page 2 also the two radio buttons.
    EXPECT_GE(measured, page == kLicensePage ? 7 : 5);
  }

  void ExpectOnTheScreen() {
    RECT window, desktop;
    GetWindowRect(dialog_, &window);
    GetWindowRect(GetDesktopWindow(), &desktop);
    EXPECT_TRUE(window.left >= desktop.left && window.top >= desktop.top && window.right <= desktop.right &&
                window.bottom <= desktop.bottom)
        << "the dialog (" << window.left << "," << window.top << ")-(" << window.right << "," << window.bottom
        << ") leaves the screen (" << desktop.right << "x" << desktop.bottom << ")";
  }

  // The text with the least room to spare, reported for the record.
  struct Tightest {
    int page, id;
    LONG needs, has, room;
  };
  Tightest tightest_{0, 0, 0, 0, 1 << 30};
  static HMODULE richEdit_;
  std::wstring folder_;
  HGLOBAL block_ = nullptr;
  HWND dialog_ = nullptr;
  // The staging folder and the dialog's session, as RunWizard hands them over.
  StagingFolder staging_;
  WizardSession session_ = {{&staging_, nullptr, InstallOutcome()}, false, kWizardCancelled};
};

HMODULE WizardDisplay::richEdit_ = nullptr;

TEST_F(WizardDisplay, EveryTextFitsItsControlAndTheDialogTheScreen) {
  ASSERT_EQ(ScreenDpi(), ExpectedDpi()) << "the prefix's resolution did not reach this process";
  Open();
  const std::string set = UiName() + "-" + std::to_string(ScreenDpi()) + "dpi";
  for (int page = kWelcomePage; page <= kFailedPage; ++page) {
    ShowPage(page);
    ExpectEveryTextFits(page);
    ExpectOnTheScreen();
    CaptureScreen(dialog_, set, kPageNames[page]);
  }
  RECT window;
  GetWindowRect(dialog_, &window);
  printf("%s: dialog %ldx%ld px; least room: control %d on page %d needs %ld of %ld px\n", set.c_str(),
         window.right - window.left, window.bottom - window.top, tightest_.id, tightest_.page, tightest_.needs,
         tightest_.has);
}

// A dark theme of the kind a high-contrast setting brings: light text on black.
constexpr int kThemeElements[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_3DFACE, COLOR_BTNTEXT, COLOR_GRAYTEXT};
constexpr COLORREF kThemeColours[] = {RGB(0, 0, 0), RGB(255, 255, 0), RGB(0, 0, 0), RGB(255, 255, 255),
                                      RGB(0, 255, 0)};
constexpr int kThemeSize = sizeof kThemeElements / sizeof kThemeElements[0];

class WizardContrast : public WizardDisplay {
 protected:
  void SetUp() override {
    WizardDisplay::SetUp();
    for (int i = 0; i < kThemeSize; ++i) saved_[i] = GetSysColor(kThemeElements[i]);
  }
  void TearDown() override {
    WizardDisplay::TearDown();
    SetSysColors(kThemeSize, kThemeElements, saved_);
    g_QueryHighContrast = IsHighContrastOn;
  }
  void DarkTheme() {
    // Wine 8 neither reports nor accepts the high-contrast flag (SPI_SETHIGHCONTRAST fails with
    // ERROR_INVALID_SPI_VALUE): the wizard's query answers on for this test, and the colours of
    // such a theme are set for this session.
    g_QueryHighContrast = [] { return true; };
    ASSERT_TRUE(SetSysColors(kThemeSize, kThemeElements, kThemeColours));
  }
  COLORREF saved_[kThemeSize];
};

// What the heading answer does to a device context that holds other colours.
struct HeadingAnswer {
  LRESULT brush;
  COLORREF text, background;
};

HeadingAnswer AskHeading(HWND dialog) {
  HWND title = GetDlgItem(dialog, IDC_TITLE);
  HDC dc = GetDC(title);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  HeadingAnswer answer{SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(title)),
                       GetTextColor(dc), GetBkColor(dc)};
  ReleaseDC(title, dc);
  return answer;
}

TEST_F(WizardContrast, WithoutHighContrastTheHeadingKeepsTheWhiteBrushAndTheColours) {
  EXPECT_FALSE(IsHighContrastOn()) << "this prefix runs without a high-contrast theme";
  Open();
  HeadingAnswer answer = AskHeading(dialog_);
  EXPECT_EQ(answer.brush, reinterpret_cast<LRESULT>(g_HeadingBrush));
  EXPECT_EQ(answer.text, RGB(1, 2, 3));
  EXPECT_EQ(answer.background, RGB(4, 5, 6));
}

TEST_F(WizardContrast, UnderHighContrastTheHeadingIsDrawnInTheThemesWindowColours) {
  DarkTheme();
  Open();
  HeadingAnswer answer = AskHeading(dialog_);
  EXPECT_EQ(answer.brush, reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(answer.text, GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(answer.background, GetSysColor(COLOR_WINDOW));

  // As drawn: the heading's background is the theme's window colour and its text is readable
  // on it, the text colour's pixels present where the fixed white would have hidden them.
  const std::string set = UiName() + "-contrast";
  for (int page = kWelcomePage; page <= kFailedPage; ++page) {
    SCOPED_TRACE(page);
    ShowPage(page);
    CaptureScreen(dialog_, set, kPageNames[page]);
    HWND title = GetDlgItem(dialog_, IDC_TITLE);
    RECT r;
    GetClientRect(title, &r);
    HDC dc = GetDC(title);
    int background = 0, text = 0, white = 0, all = 0;
    for (LONG y = r.top; y < r.bottom; y += 1) {
      for (LONG x = r.left; x < r.right; x += 1) {
        COLORREF c = GetPixel(dc, x, y);
        ++all;
        if (c == kThemeColours[0]) ++background;
        if (GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) < 96) ++text;
        if (c == RGB(255, 255, 255)) ++white;
      }
    }
    ReleaseDC(title, dc);
    EXPECT_GT(background, all / 2) << "the heading's background is not the theme's window colour";
    EXPECT_GT(text, 20) << "no heading text in the theme's text colour";
    EXPECT_EQ(white, 0) << "white left in the heading";

    // The band around it the same colour: below the picture, left of the heading, at its foot.
    HWND band = nullptr;
    for (HWND c = GetWindow(dialog_, GW_CHILD); c && !band; c = GetWindow(c, GW_HWNDNEXT)) {
      if (StaticType(c) == SS_WHITERECT) band = c;
    }
    ASSERT_NE(band, nullptr);
    RECT b;
    GetClientRect(band, &b);
    HDC bandDc = GetDC(band);
    for (POINT p : {POINT{1, 1}, POINT{1, b.bottom - 2}, POINT{b.right - 2, b.bottom - 2}}) {
      EXPECT_EQ(GetPixel(bandDc, p.x, p.y), kThemeColours[0]) << "band at " << p.x << "," << p.y;
    }
    ReleaseDC(band, bandDc);
  }
}

}  // namespace
