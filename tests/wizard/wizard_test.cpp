// The wizard's dialog procedure driven inside one process: the page table, the guard of the
// progress page, the outcome left for start-up, the heading's brush and font, centring and the
// licence display. The dialog is created modeless from the real template, so that the test
// thread can send it commands and read its controls between steps.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/failure.h"
#include "payload/staging.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "identity/resource_strings.h"
#include "support/expected_texts.h"
#include "support/test_paths.h"
#include "wizard/center_window.h"
#include "wizard/keyboard_access.h"
#include "wizard/license_text.h"
#include "wizard/wizard.h"
#include "wizard/wizard_geometry.h"
#include "install/worker_report.h"
#include "wizard/wizard_page_numbers.h"
#include "wizard/wizard_pages.h"

namespace {

using expected::WithTitle;

// The interface language of the prefix this test runs in: it names none.
const InterfaceLanguage& Ui() { return DefaultInterfaceLanguage(); }

// The tables below name the pages; their numbers stay those the program has always used.
static_assert(kWelcomePage == 1 && kLicensePage == 2 && kConfirmPage == 3 && kProgressPage == 4 &&
                  kCompletePage == 5 && kFailedPage == 6,
              "pages 1 to 6 in the order Next walks them");

HMODULE g_RichEdit = nullptr;

std::wstring Text(HWND control) {
  wchar_t buffer[4096];
  buffer[0] = L'\0';
  GetWindowTextW(control, buffer, 4096);
  return buffer;
}

// The flags of a page's control states, compared as one row of the table.
struct PageState {
  int page;
  bool cancelEnabled, backEnabled, nextEnabled;
  bool licenceShown;  // 1005 to 1008 all shown (true) or all hidden (false)
  bool messageShown;
};

class Wizard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    g_RichEdit = LoadLibraryW((std::wstring(system) + L"\\riched20.dll").c_str());
    g_AppIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
    g_HeadingBrush = CreateSolidBrush(RGB(255, 255, 255));
    ComposeProductTitle(g_ProductTitle, kProductTitleCapacity);
  }

  void SetUp() override {
    ASSERT_NE(g_RichEdit, nullptr);
    WizardPage = kWelcomePage;
    session_.outcome = kWizardCancelled;
    session_.job.reportTo = nullptr;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"wizard_test_staging";
    CreateDirectoryW(folder_.c_str(), nullptr);
    DeleteFileW((folder_ + L"\\License.rtf").c_str());
    lstrcpynW(staging_.path, folder_.c_str(), kPathCapacity);
  }

  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    if (g_HeadingFont) DeleteObject(g_HeadingFont);
    g_HeadingFont = nullptr;
    DeleteFileW((folder_ + L"\\License.rtf").c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  void Open() {
    dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_WIZARD), nullptr,
                                 WizardDialogProc, reinterpret_cast<LPARAM>(&session_));
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    SetForegroundWindow(dialog_);
    Pump();
  }

  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(dialog_, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }

  HWND Item(int id) { return GetDlgItem(dialog_, id); }

  // Esc, the close box, Alt+F4 and WM_CLOSE: each arrives as a Cancel or a close request.
  void TryEveryWayToClose() {
    Command(IDCANCEL);
    SendMessageW(dialog_, WM_CLOSE, 0, 0);
    SendMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(dialog_, WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
  }

  void Command(int id, int code = BN_CLICKED) {
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(Item(id)));
    Pump();
  }

  // A user's click on a radio button: the check moves, then the notification arrives.
  void ClickRadio(int id) {
    SendMessageW(Item(id), BM_CLICK, 0, 0);
    Pump();
  }

  void ExpectState(const PageState& s) {
    SCOPED_TRACE(testing::Message() << "page " << s.page);
    EXPECT_EQ(WizardPage, s.page);
    EXPECT_EQ(IsWindowEnabled(Item(IDCANCEL)) != 0, s.cancelEnabled);
    EXPECT_EQ(IsWindowEnabled(Item(IDC_BACK)) != 0, s.backEnabled);
    EXPECT_EQ(IsWindowEnabled(Item(IDC_NEXT)) != 0, s.nextEnabled);
    for (int id = IDC_LICENSE_TEXT; id <= IDC_LICENSE_PROMPT; ++id) {
      EXPECT_EQ(IsWindowVisible(Item(id)) != 0, s.licenceShown) << "control " << id;
    }
    EXPECT_EQ(IsWindowVisible(Item(IDC_MESSAGE)) != 0, s.messageShown);
    EXPECT_TRUE(IsWindowVisible(dialog_)) << "the dialog ended";
  }

  void WriteLicence(const std::string& bytes) {
    FILE* f = _wfopen((folder_ + L"\\License.rtf").c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  std::wstring folder_;
  HWND dialog_ = nullptr;
  // The staging folder and the dialog's session, as RunWizard hands them over.
  StagingFolder staging_;
  WizardSession session_ = {{&staging_, nullptr, InstallOutcome()}, false, kWizardCancelled};
};

TEST_F(Wizard, InitialisationShowsTheWelcomePage) {
  Open();
  EXPECT_EQ(Text(dialog_), expected::kProductTitle);
  EXPECT_EQ(Text(Item(IDC_TITLE)), WithTitle(expected::kWelcomeTitle.In(Ui())));
  EXPECT_EQ(Text(Item(IDC_MESSAGE)), WithTitle(expected::kWelcomeText.In(Ui())));
  ExpectState({kWelcomePage, true, false, true, false, true});
  EXPECT_EQ(GetFocus(), Item(IDCANCEL));
  EXPECT_EQ(SendMessageW(Item(IDC_DISAGREE), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Item(IDC_AGREE), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(session_.job.reportTo, dialog_);  // the worker reports to the dialog
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog_, WM_GETICON, ICON_BIG, 0)), g_AppIcon);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog_, WM_GETICON, ICON_SMALL, 0)), g_AppIcon);
}

TEST_F(Wizard, HeadingFontIsTheDialogFontTwoFifthsLargerAndBold) {
  Open();
  LOGFONTW dialogFont{}, heading{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof dialogFont, &dialogFont);
  HFONT headingFont = reinterpret_cast<HFONT>(SendMessageW(Item(IDC_TITLE), WM_GETFONT, 0, 0));
  ASSERT_NE(headingFont, nullptr);
  EXPECT_EQ(headingFont, g_HeadingFont);
  GetObjectW(headingFont, sizeof heading, &heading);
  EXPECT_NE(dialogFont.lfHeight, 0);
  EXPECT_EQ(heading.lfHeight, dialogFont.lfHeight * 14 / 10);
  EXPECT_EQ(heading.lfWeight, 700);
  EXPECT_STREQ(heading.lfFaceName, dialogFont.lfFaceName);
}

TEST_F(Wizard, HeadingAloneGetsTheWhiteBrush) {
  Open();
  HDC dc = GetDC(Item(IDC_TITLE));
  EXPECT_EQ(SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(Item(IDC_TITLE))),
            reinterpret_cast<LRESULT>(g_HeadingBrush));
  // Every other static is left to the dialog's default colours: the procedure declines.
  for (int id : {IDC_MESSAGE, IDC_LICENSE_PROMPT}) {
    EXPECT_EQ(WizardDialogProc(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                               reinterpret_cast<LPARAM>(Item(id))),
              FALSE)
        << "control " << id;
    EXPECT_NE(SendMessageW(dialog_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(Item(id))),
              reinterpret_cast<LRESULT>(g_HeadingBrush));
  }
  ReleaseDC(Item(IDC_TITLE), dc);
}

TEST_F(Wizard, WalksForwardAndBackThroughTheFirstThreePages) {
  Open();
  Command(IDC_NEXT);
  ExpectState({kLicensePage, true, true, false, true, false});  // Do not agree is preselected
  EXPECT_EQ(Text(Item(IDC_TITLE)), expected::kLicenseTitle.In(Ui()));
  EXPECT_EQ(Text(Item(IDC_LICENSE_PROMPT)), expected::kLicensePrompt.In(Ui()));
  EXPECT_EQ(GetFocus(), Item(IDCANCEL));

  ClickRadio(IDC_AGREE);
  ExpectState({kLicensePage, true, true, true, true, false});
  ClickRadio(IDC_DISAGREE);
  ExpectState({kLicensePage, true, true, false, true, false});

  // A radio notification other than a click changes nothing, in either direction.
  SendMessageW(Item(IDC_AGREE), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(Item(IDC_DISAGREE), BM_SETCHECK, BST_UNCHECKED, 0);
  for (int code : {BN_SETFOCUS, BN_KILLFOCUS, BN_DOUBLECLICKED}) Command(IDC_AGREE, code);
  ExpectState({kLicensePage, true, true, false, true, false});
  Command(IDC_AGREE);
  ExpectState({kLicensePage, true, true, true, true, false});
  for (int code : {BN_SETFOCUS, BN_DOUBLECLICKED}) Command(IDC_DISAGREE, code);
  ExpectState({kLicensePage, true, true, true, true, false});

  Command(IDC_BACK);
  ExpectState({kWelcomePage, true, false, true, false, true});
  EXPECT_EQ(GetFocus(), Item(IDCANCEL));
  // Hidden radio buttons do not act: acting here would disable Next.
  SendMessageW(Item(IDC_DISAGREE), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(Item(IDC_AGREE), BM_SETCHECK, BST_UNCHECKED, 0);
  Command(IDC_DISAGREE);
  ExpectState({kWelcomePage, true, false, true, false, true});
  SendMessageW(Item(IDC_AGREE), BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(Item(IDC_DISAGREE), BM_SETCHECK, BST_UNCHECKED, 0);

  Command(IDC_NEXT);
  ExpectState({kLicensePage, true, true, true, true, false});
  SetFocus(Item(IDC_NEXT));
  Command(IDC_NEXT);
  ExpectState({kConfirmPage, true, true, true, false, true});
  EXPECT_EQ(Text(Item(IDC_TITLE)), expected::kConfirmTitle.In(Ui()));
  EXPECT_EQ(Text(Item(IDC_MESSAGE)), WithTitle(expected::kConfirmText.In(Ui())));
  EXPECT_EQ(GetFocus(), Item(IDC_NEXT)) << "page 3 leaves the focus where it was";

  Command(IDC_BACK);  // the agreement is kept
  ExpectState({kLicensePage, true, true, true, true, false});
  EXPECT_EQ(SendMessageW(Item(IDC_AGREE), BM_GETCHECK, 0, 0), BST_CHECKED);

  // Other identifiers do nothing.
  for (int id : {IDOK, IDC_LICENSE_TEXT, IDC_LICENSE_PROMPT, IDC_TITLE, 4242}) Command(id);
  ExpectState({kLicensePage, true, true, true, true, false});
  EXPECT_EQ(session_.outcome, kWizardCancelled);
}

TEST_F(Wizard, CancelOnEachOfTheFirstThreePagesEndsCancelled) {
  for (int page = kWelcomePage; page <= kConfirmPage; ++page) {
    SCOPED_TRACE(page);
    WizardPage = kWelcomePage;
    Open();
    SendMessageW(Item(IDC_AGREE), BM_SETCHECK, BST_CHECKED, 0);
    for (int p = kWelcomePage; p < page; ++p) Command(IDC_NEXT);
    ASSERT_EQ(WizardPage, page);
    session_.outcome = kWizardFailed;  // so that the end must write it
    Command(IDCANCEL);
    EXPECT_FALSE(IsWindowVisible(dialog_)) << "the dialog did not end";
    EXPECT_EQ(session_.outcome, kWizardCancelled);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

struct LastPageCase {
  UINT report;
  int page;
  std::wstring title;
  std::wstring text;
  WizardOutcome outcome;
};

// Below the page's own text, what failed: the path, broken only after a backslash and never
// wider than the text control, and the system's text for the code.
TEST_F(Wizard, FailurePageNamesWhatFailed) {
  std::wstring path = L"C:\\Program Files\\VELTO";
  for (int i = 0; i < 8; ++i) path += L"\\a-folder-name-that-is-long-" + std::to_wstring(i);
  Failure& failure = session_.job.outcome.failure;
  failure = FailureOf(L"create the folder", path.c_str(), ERROR_ACCESS_DENIED);
  WizardPage = kWelcomePage;
  Open();
  WizardPage = kProgressPage;
  ShowWizardPage(dialog_, kProgressPage);
  EXPECT_EQ(WizardDialogProc(dialog_, WM_INSTALL_FAILED, 0, 0), TRUE);
  const std::wstring text = Text(Item(IDC_MESSAGE));
  const std::wstring start =
      WithTitle(expected::kFailedText.In(Ui())) + L"\n\n" + expected::kFailedCauseStart.In(Ui()) + L"\n";
  ASSERT_EQ(text.compare(0, start.size(), start), 0) << text;
  std::wstring rest = text.substr(start.size());
  const size_t last = rest.rfind(L'\n');
  ASSERT_NE(last, std::wstring::npos);
  const std::wstring shownPath = rest.substr(0, last);
  EXPECT_GT(rest.size(), last + 1) << "no system text";
  // Each line of the path ends in a backslash, and fits the control.
  HWND control = Item(IDC_MESSAGE);
  RECT client;
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  std::wstring joined;
  int lines = 0;
  for (size_t from = 0; from <= shownPath.size();) {
    size_t end = shownPath.find(L'\n', from);
    if (end == std::wstring::npos) end = shownPath.size();
    const std::wstring line = shownPath.substr(from, end - from);
    SIZE extent = {};
    GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &extent);
    EXPECT_LE(extent.cx, client.right) << line;
    if (end < shownPath.size()) {
      EXPECT_EQ(line.back(), L'\\') << line;
    }
    joined += line;
    ++lines;
    from = end + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  EXPECT_GT(lines, 1) << "a path this long needs more than one line";
  EXPECT_EQ(joined, path);
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  failure = Failure();
}

TEST_F(Wizard, ProgressPageRefusesEveryWayOutUntilTheReport) {
  const LastPageCase cases[] = {
      {WM_INSTALL_SUCCEEDED, kCompletePage, expected::kCompleteTitle.In(Ui()),
       WithTitle(expected::kCompleteText.In(Ui())), kWizardInstalled},
      {WM_INSTALL_FAILED, kFailedPage, expected::kFailedTitle.In(Ui()), WithTitle(expected::kFailedText.In(Ui())),
       kWizardFailed},
  };
  for (const LastPageCase& c : cases) {
    SCOPED_TRACE(c.page);
    WizardPage = kWelcomePage;
    session_.outcome = kWizardCancelled;
    Open();
    // The progress page as Next on the confirmation page shows it; the worker itself is not
    // started here.
    WizardPage = kProgressPage;
    ShowWizardPage(dialog_, kProgressPage);
    ExpectState({kProgressPage, false, false, false, false, true});
    EXPECT_EQ(Text(Item(IDC_TITLE)), WithTitle(expected::kInstallingTitle.In(Ui())));
    EXPECT_EQ(Text(Item(IDC_MESSAGE)), expected::kInstallingText.In(Ui()));

    TryEveryWayToClose();
    Command(IDC_NEXT);
    Command(IDC_BACK);
    ExpectState({kProgressPage, false, false, false, false, true});
    EXPECT_EQ(session_.outcome, kWizardCancelled);

    // Handled by the procedure itself (a dialog's SendMessage result is its DWLP_MSGRESULT).
    EXPECT_EQ(WizardDialogProc(dialog_, c.report, 0, 0), TRUE);
    ExpectState({c.page, false, false, true, false, true});
    EXPECT_EQ(Text(Item(IDC_TITLE)), c.title);
    EXPECT_EQ(Text(Item(IDC_MESSAGE)), c.text);
    EXPECT_EQ(Text(Item(IDC_NEXT)), expected::kClose.In(Ui()));

    // Cancel stays disabled, so its requests still end nothing: Close is the one way out.
    TryEveryWayToClose();
    EXPECT_TRUE(IsWindowVisible(dialog_));
    ExpectState({c.page, false, false, true, false, true});
    EXPECT_EQ(session_.outcome, kWizardCancelled);

    Command(IDC_NEXT);
    EXPECT_FALSE(IsWindowVisible(dialog_));
    EXPECT_EQ(session_.outcome, c.outcome);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

// Where Tab and the arrow keys can take the focus on each page: every control that can act, the
// licence text and the chosen radio button, and never a static.
struct KeyboardCase {
  const char* where;
  int page;
  bool agreed;
  int focus;                  // where the page puts the focus; 0: nowhere (page 4)
  std::vector<int> tabCycle;  // from the focus (or the first tab stop) round to it again
  std::vector<int> arrowCycle;
};

std::vector<int> Cycle(HWND dialog, HWND start, bool tab) {
  std::vector<int> ids;
  HWND at = start;
  for (int i = 0; at && i < 20; ++i) {
    ids.push_back(GetDlgCtrlID(at));
    at = tab ? GetNextDlgTabItem(dialog, at, FALSE) : GetNextDlgGroupItem(dialog, at, FALSE);
    if (at == start) break;
  }
  return ids;
}

TEST_F(Wizard, TabAndArrowKeysReachEveryControlThatCanActAndNoStatic) {
  const std::vector<KeyboardCase> cases = {
      {"welcome", kWelcomePage, false, IDCANCEL, {IDCANCEL, IDC_NEXT}, {IDCANCEL, IDC_NEXT}},
      {"licence, not agreed", kLicensePage, false, IDCANCEL, {IDCANCEL, IDC_BACK, IDC_LICENSE_TEXT, IDC_DISAGREE},
       {IDCANCEL, IDC_BACK}},
      {"licence, agreed (the focus stays on the choice)", kLicensePage, true, 0,
       {IDCANCEL, IDC_BACK, IDC_NEXT, IDC_LICENSE_TEXT, IDC_AGREE}, {IDCANCEL, IDC_BACK, IDC_NEXT}},
      {"confirmation", kConfirmPage, true, 0, {IDCANCEL, IDC_BACK, IDC_NEXT}, {IDCANCEL, IDC_BACK, IDC_NEXT}},
      {"completion", kCompletePage, true, IDC_NEXT, {IDC_NEXT}, {IDC_NEXT}},
      {"failure", kFailedPage, true, IDC_NEXT, {IDC_NEXT}, {IDC_NEXT}},
  };
  for (const KeyboardCase& c : cases) {
    SCOPED_TRACE(c.where);
    WizardPage = kWelcomePage;
    Open();
    // Walked as a user walks, up to the confirmation page at most: Next there would start a real
    // worker, whose report a second later would land on a later test's dialog.
    for (int p = kWelcomePage; p < std::min(c.page, static_cast<int>(kConfirmPage)); ++p) {
      if (p == kLicensePage && c.agreed) ClickRadio(IDC_AGREE);
      Command(IDC_NEXT);
    }
    if (c.page == kLicensePage && c.agreed) ClickRadio(IDC_AGREE);
    if (c.page >= kProgressPage) {
      // As Enter on Next of page 3 leaves it: page 4 disables the focused button, so no control
      // has the focus until the report.
      FocusControl(dialog_, IDC_NEXT);
      WizardPage = kProgressPage;
      ShowWizardPage(dialog_, kProgressPage);
      Pump();
      HWND focus = GetFocus();
      EXPECT_TRUE(!focus || focus == dialog_ || !IsWindowEnabled(focus)) << "focus on " << GetDlgCtrlID(focus);
      WizardDialogProc(dialog_, c.page == kCompletePage ? WM_INSTALL_SUCCEEDED : WM_INSTALL_FAILED, 0, 0);
    }
    Pump();
    ASSERT_EQ(WizardPage, c.page);
    if (c.focus) {
      EXPECT_EQ(GetFocus(), Item(c.focus));
    }
    HWND start = Item(c.tabCycle.front());
    EXPECT_EQ(Cycle(dialog_, start, true), c.tabCycle);
    EXPECT_EQ(Cycle(dialog_, start, false), c.arrowCycle);
    if (c.page == kLicensePage) {
      const int chosen = c.agreed ? IDC_AGREE : IDC_DISAGREE;
      EXPECT_EQ(Cycle(dialog_, Item(chosen), false),
                (std::vector<int>{chosen, chosen == IDC_AGREE ? IDC_DISAGREE : IDC_AGREE}));
    }
    // A focused push button is the default one, so that Enter presses it.
    if (c.focus) {
      EXPECT_EQ(GetWindowLongPtrW(Item(c.focus), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    }
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

// The dialog's default push button follows the focus, whatever moved it: SetFocus as a click
// or an underlined letter does, or the dialog's own Tab. On a control that is not a push button
// there is no default, as the pages have none of their own.
TEST_F(Wizard, TheFocusedPushButtonIsTheDefaultHoweverItWasFocused) {
  struct Case {
    const char* how;
    int page;
    int focus;
    bool byTab;  // WM_NEXTDLGCTL, as Tab moves it; otherwise SetFocus
    int wantDefault;  // 0: none
  };
  const Case cases[] = {
      {"page 1, Next clicked", kWelcomePage, IDC_NEXT, false, IDC_NEXT},
      {"page 2, Back clicked", kLicensePage, IDC_BACK, false, IDC_BACK},
      {"page 2, Agree clicked", kLicensePage, IDC_AGREE, false, 0},
      {"page 2, the licence by Tab", kLicensePage, IDC_LICENSE_TEXT, true, 0},
      {"page 2, the licence clicked", kLicensePage, IDC_LICENSE_TEXT, false, 0},
      {"page 3, Next by its letter", kConfirmPage, IDC_NEXT, false, IDC_NEXT},
      {"page 3, Back by Tab", kConfirmPage, IDC_BACK, true, IDC_BACK},
      {"page 3, Cancel clicked", kConfirmPage, IDCANCEL, false, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    WizardPage = kWelcomePage;
    Open();
    EXPECT_EQ(SendMessageW(dialog_, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID)) << "page 1 focuses Cancel";
    for (int p = kWelcomePage; p < c.page; ++p) {
      if (p == kLicensePage) ClickRadio(IDC_AGREE);
      Command(IDC_NEXT);
    }
    ASSERT_EQ(WizardPage, c.page);
    if (c.byTab) {
      SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(c.focus)), TRUE);
    } else {
      SetFocus(Item(c.focus));
    }
    Pump();
    ASSERT_EQ(GetFocus(), Item(c.focus));
    const LRESULT defId = SendMessageW(dialog_, DM_GETDEFID, 0, 0);
    if (c.wantDefault) {
      EXPECT_EQ(defId, MAKELONG(c.wantDefault, DC_HASDEFID));
    } else {
      EXPECT_NE(HIWORD(defId), DC_HASDEFID) << "default " << LOWORD(defId);
    }
    // Only the focused button looks like the default one.
    for (int id : {IDCANCEL, IDC_BACK, IDC_NEXT}) {
      EXPECT_EQ(GetWindowLongPtrW(Item(id), GWL_STYLE) & BS_TYPEMASK,
                id == c.wantDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON)
          << "control " << id;
    }
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(Wizard, LicenceTextKeepsTheArrowAndPageKeysAndLeavesTabEnterEscToTheDialog) {
  Open();
  MSG msg{};
  const LRESULT code = SendMessageW(Item(IDC_LICENSE_TEXT), WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&msg));
  EXPECT_NE(code & DLGC_WANTARROWS, 0);
  EXPECT_EQ(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_HASSETSEL), 0) << std::hex << code;
  EXPECT_NE(GetWindowLongPtrW(Item(IDC_LICENSE_TEXT), GWL_STYLE) & WS_TABSTOP, 0);
}

TEST_F(Wizard, PageOutsideTheTableChangesNothing) {
  Open();
  SetWindowTextW(Item(IDC_TITLE), L"unchanged");
  for (int page : {0, 7, -1}) ShowWizardPage(dialog_, page);
  EXPECT_EQ(Text(Item(IDC_TITLE)), L"unchanged");
  ExpectState({kWelcomePage, true, false, true, false, true});
}

TEST_F(Wizard, LicenceIsShownFormattedFromItsStartWithTheCaretAtZero) {
  struct { std::wstring variant; const wchar_t* words; } cases[] = {
      {L"payload\\" + std::wstring(Ui().folder) + L"\\License.rtf", expected::kLicenceStart.In(Ui())},
  };
  for (const auto& c : cases) {
    FILE* in = _wfopen(SourcePath(c.variant.c_str()).c_str(), L"rb");
    ASSERT_NE(in, nullptr);
    std::string bytes;
    char block[4096];
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
    fclose(in);
    WriteLicence(bytes);
    WizardPage = kWelcomePage;
    Open();
    std::wstring shown = Text(Item(IDC_LICENSE_TEXT));
    EXPECT_EQ(shown.rfind(c.words, 0), 0u) << "shown: " << shown.substr(0, 80).c_str();
    EXPECT_EQ(shown.find(L"\\rtf"), std::wstring::npos) << "RTF source shown";
    EXPECT_NE(shown.find(L"VELTO INC."), std::wstring::npos);
    DWORD start = 1, end = 1;
    SendMessageW(Item(IDC_LICENSE_TEXT), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(SendMessageW(Item(IDC_LICENSE_TEXT), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(Wizard, UnreadableOrAbsurdLicenceLeavesTheControlEmptyAndAgreementPossible) {
  // Absent; a folder under the licence's name; one byte over the limit.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    std::wstring path = folder_ + L"\\License.rtf";
    if (variant == 1) CreateDirectoryW(path.c_str(), nullptr);
    if (variant == 2) {
      HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      DWORD written = 0;
      WriteFile(h, "{\\rtf1 big}", 11, &written, nullptr);
      LARGE_INTEGER size;
      size.QuadPart = kLicenseMaxBytes + 1;
      SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
      SetEndOfFile(h);
      CloseHandle(h);
    }
    WizardPage = kWelcomePage;
    Open();
    EXPECT_EQ(Text(Item(IDC_LICENSE_TEXT)), L"");
    Command(IDC_NEXT);
    ClickRadio(IDC_AGREE);
    ExpectState({kLicensePage, true, true, true, true, false});
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    RemoveDirectoryW(path.c_str());
    DeleteFileW(path.c_str());
  }
}

TEST_F(Wizard, LicenceOfExactlyTheLimitIsStillShown) {
  std::string bytes = "{\\rtf1\\ansi limit words\\par}";
  bytes.resize(static_cast<size_t>(kLicenseMaxBytes), ' ');
  WriteLicence(bytes);
  Open();
  EXPECT_EQ(Text(Item(IDC_LICENSE_TEXT)).rfind(L"limit words", 0), 0u);
}

// CenterWindow over a parent (an owner window is the parent of a popup) and over the desktop.
HWND MakeWindow(HWND owner, int x, int y, int w, int h) {
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, x, y, w, h, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(CenterWindow, OverParentAndDesktopWithTheRoundingAndClamps) {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND parent = MakeWindow(nullptr, 100, 100, 400, 300);
  ASSERT_NE(parent, nullptr);
  const struct { int w, h, left, top; } cases[] = {
      {200, 100, 200, 200},
      {399, 299, 100, 100},  // the half of 1 is 0
      {403, 303, 99, 99},    // -3 / 2 is -1
  };
  for (const auto& c : cases) {
    HWND child = MakeWindow(parent, 700, 600, c.w, c.h);
    ASSERT_EQ(GetParent(child), parent);
    CenterWindow(child);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, c.left) << c.w;
    EXPECT_EQ(r.top, c.top) << c.h;
    EXPECT_EQ(r.right - r.left, c.w) << "the size is kept";
    DestroyWindow(child);
  }
  DestroyWindow(parent);

  HWND alone = MakeWindow(nullptr, 0, 0, 300, 200);
  CenterWindow(alone);
  RECT r;
  GetWindowRect(alone, &r);
  LayoutRect want = CenterRectOver({0, 0, 300, 200}, {desktop.left, desktop.top, desktop.right, desktop.bottom},
                                   {desktop.left, desktop.top, desktop.right, desktop.bottom});
  EXPECT_EQ(r.left, want.left);
  EXPECT_EQ(r.top, want.top);
  DestroyWindow(alone);

  HWND huge = MakeWindow(nullptr, 50, 50, desktop.right - desktop.left + 100, desktop.bottom - desktop.top + 60);
  CenterWindow(huge);
  GetWindowRect(huge, &r);
  EXPECT_EQ(r.left, desktop.left);
  EXPECT_EQ(r.top, desktop.top);
  DestroyWindow(huge);
}

}  // namespace
