// The keyboard roads: the real setup program walked with keystrokes alone (SendInput to the
// wizard in the foreground), as a person who cannot use a mouse would walk it. No click, no
// message to a control: only keys, and reading back what they did.
#include <windows.h>
#include <richedit.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "wizard/wizard_page_numbers.h"

namespace e2e {
namespace {

constexpr DWORD kKeyEffectMs = 3000;  // how long a key may take to show its effect

void SendKeys(const std::vector<WORD>& down) {
  std::vector<INPUT> inputs;
  for (WORD vk : down) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    inputs.push_back(in);
  }
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = *it;
    in.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(in);
  }
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  Check(sent == inputs.size(), "SendInput delivered every key event");
}

// One key (with its modifiers held), then wait until what it should do has been done. What it
// should do must not be done already, or the wait would prove nothing.
template <typename Done>
bool Press(const std::vector<WORD>& keys, const std::string& what, Done done) {
  if (done()) {
    Check(false, what + ": already so before the key");
    return false;
  }
  SendKeys(keys);
  for (DWORD start = GetTickCount(); GetTickCount() - start < kKeyEffectMs; Sleep(20)) {
    if (done()) return true;
  }
  Check(false, what);
  return false;
}

LRESULT Ask(HWND control, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(control, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

std::string Name(HWND control) {
  if (!control) return "nothing";
  return "control " + std::to_string(GetDlgCtrlID(control));
}

// Tab (or Shift+Tab) once: the focus must land on `want`.
void TabTo(int want, bool back = false) {
  std::vector<WORD> keys;
  if (back) keys.push_back(VK_SHIFT);
  keys.push_back(VK_TAB);
  Press(keys, std::string(back ? "Shift+Tab" : "Tab") + " moves the focus to control " + std::to_string(want) +
                  " (it is on " + Name(Focus()) + ")",
        [&] { return Focus() == Item(want); });
}

bool Foreground() {
  SetForegroundWindow(g_Dialog);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(20)) {
    if (GetForegroundWindow() == g_Dialog) return true;
    SetForegroundWindow(g_Dialog);
  }
  Check(false, "the wizard is the foreground window");
  return false;
}

bool OpenInForeground() {
  if (!Start(SetupExe(L"Quillon_Setup.exe"))) return false;
  if (!OpenWizard()) {
    WaitForExit(1000);
    return false;
  }
  return Foreground();
}

void CheckFocus(int id, const std::string& where) {
  Check(Focus() == Item(id), where + ": focus on control " + std::to_string(id) + ", it is on " + Name(Focus()));
}

// The page shown now (one look at its heading), and the page shown within a key's time.
bool ShowsPage(int page) { return WaitForHeading(page, 1); }
bool OnPage(int page) { return WaitForHeading(page, kKeyEffectMs); }

// The wizard's system menu, open: a menu window of the setup process on screen.
BOOL CALLBACK FindOpenMenu(HWND window, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[16] = L"";
  GetClassNameW(window, cls, 16);
  if (pid == g_Setup.dwProcessId && wcscmp(cls, L"#32768") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

bool MenuOpen() {
  bool found = false;
  EnumWindows(FindOpenMenu, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Keys sent before it have been handled once the system menu that Alt+Space opens is seen: the
// dialog takes its keystrokes in order.
bool KeysHandled() {
  if (!Press({VK_MENU, VK_SPACE}, "Alt+Space opens the system menu", MenuOpen)) return false;
  return true;
}

// Alt, not Esc: Esc closes the menu but leaves the window in menu mode, where the next Enter
// would open the menu again instead of pressing the focused button.
void CloseMenu() { Press({VK_MENU}, "Alt closes the system menu", [] { return !MenuOpen(); }); }

// Waits until every key sent before has been handled, so that a key that must change nothing is
// shown to have changed nothing, rather than not yet.
bool AwaitKeysHandled() {
  if (!KeysHandled()) return false;
  CloseMenu();
  return true;
}

// The focus once every key sent before has been handled, read while the system menu is open:
// closing it gives the focus back to the control the dialog last saved, not always the one that
// had it.
HWND FocusOnceKeysHandled() {
  if (!KeysHandled()) return nullptr;
  HWND focus = Focus();
  CloseMenu();
  return focus;
}

// The arrow keys walk the push buttons that can act and nothing else: never a static.
void ArrowsStayOnButtons(const std::set<int>& enabled, const char* page) {
  // An even number of moves: with two buttons the focus ends where it started.
  for (WORD key : {VK_RIGHT, VK_RIGHT, VK_LEFT, VK_DOWN}) {
    HWND before = Focus();
    HWND now = nullptr;
    if (enabled.size() > 1) {
      // It must move: its effect is awaited.
      Press({key}, std::string(page) + ": an arrow key moves the focus", [&] { return Focus() != before; });
      now = Focus();
    } else {
      SendKeys({key});
      now = FocusOnceKeysHandled();
    }
    Check(enabled.count(GetDlgCtrlID(now)) == 1 && IsWindowEnabled(now),
          std::string(page) + ": an arrow key moved the focus to " + Name(now));
  }
}

int FirstVisibleLine(HWND licence) { return static_cast<int>(Ask(licence, EM_GETFIRSTVISIBLELINE)); }

// The licence from the keyboard: Down scrolls it, Page Down reaches its end, Page Up its top.
void ReadTheWholeLicence() {
  HWND licence = Item(IDC_LICENSE_TEXT);
  Check(FirstVisibleLine(licence) == 0, "the licence starts at its first line");
  Press({VK_DOWN}, "Down scrolls the licence", [&] {
    if (FirstVisibleLine(licence) > 0) return true;
    SendKeys({VK_DOWN});  // the caret walks down the visible lines before the text moves
    return false;
  });
  const int lines = static_cast<int>(Ask(licence, EM_GETLINECOUNT));
  auto caretLine = [&] {
    const LRESULT selection = Ask(licence, EM_GETSEL);
    return static_cast<int>(Ask(licence, EM_LINEFROMCHAR, HIWORD(selection)));
  };
  // Each Page Down must move the caret on, until it stands on the last line.
  for (int i = 0; i < 60 && caretLine() < lines - 1; ++i) {
    const int before = caretLine();
    if (!Press({VK_NEXT}, "Page Down moves the caret down the licence", [&] { return caretLine() > before; })) break;
  }
  Check(lines > 1 && caretLine() == lines - 1,
        "Page Down reaches the licence's last line: caret on line " + std::to_string(caretLine()) + " of " +
            std::to_string(lines));
  Check(FirstVisibleLine(licence) > 0, "the licence scrolled to its end");
  Screenshot("page2-licence-end-keyboard");
  Press({VK_PRIOR}, "Page Up returns to the licence's top", [&] {
    if (FirstVisibleLine(licence) == 0) return true;
    SendKeys({VK_PRIOR});
    return false;
  });
}

bool Checked(int id) { return Ask(Item(id), BM_GETCHECK) == BST_CHECKED; }

// From page 1 to page 3 by keys, agreeing on the way; returns false when the road broke.
bool KeysToConfirmation(bool readLicence) {
  Step("page 1 by keys");
  CheckFocus(IDCANCEL, "page 1");
  ArrowsStayOnButtons({IDCANCEL, IDC_NEXT}, "page 1");
  Press({VK_TAB}, "Tab reaches Next on page 1", [] { return Focus() == Item(IDC_NEXT); });
  TabTo(IDCANCEL);            // Back is disabled, the licence hidden: only the two
  TabTo(IDC_NEXT, true);
  Press({VK_RETURN}, "Enter on Next shows page 2", [] { return ShowsPage(kLicensePage); });
  if (!OnPage(kLicensePage)) return false;

  Step("page 2 by keys");
  CheckFocus(IDCANCEL, "page 2");
  Check(!IsWindowEnabled(Item(IDC_NEXT)), "page 2: Next disabled before the agreement");
  TabTo(IDC_BACK);
  TabTo(IDC_LICENSE_TEXT);  // Next is disabled: Tab goes on to the licence text
  if (readLicence) ReadTheWholeLicence();
  TabTo(IDC_DISAGREE);      // the radio group is entered at its choice
  Press({VK_DOWN}, "Down chooses Agree", [] { return Checked(IDC_AGREE) && IsWindowEnabled(Item(IDC_NEXT)); });
  Check(!Checked(IDC_DISAGREE), "Agree cleared Do not agree");
  CheckFocus(IDC_AGREE, "page 2 after Down");
  Press({VK_UP}, "Up chooses Do not agree again", [] { return Checked(IDC_DISAGREE) && !IsWindowEnabled(Item(IDC_NEXT)); });
  Press({VK_DOWN}, "Down chooses Agree again", [] { return Checked(IDC_AGREE) && IsWindowEnabled(Item(IDC_NEXT)); });
  // The arrow keys wrap round the two choices and never leave them for the prompt above.
  Press({VK_DOWN}, "Down from Agree wraps to Do not agree", [] { return Checked(IDC_DISAGREE); });
  CheckFocus(IDC_DISAGREE, "page 2 after the wrap");
  Press({VK_UP}, "Up from Do not agree wraps to Agree", [] { return Checked(IDC_AGREE); });
  CheckFocus(IDC_AGREE, "page 2 after the wrap back");
  TabTo(IDCANCEL);          // the arrow keys stayed among the radio buttons
  TabTo(IDC_AGREE, true);   // Shift+Tab enters the group at the new choice
  TabTo(IDCANCEL);
  TabTo(IDC_BACK);
  TabTo(IDC_NEXT);
  Press({VK_SPACE}, "Space on Next shows page 3", [] { return ShowsPage(kConfirmPage); });
  return OnPage(kConfirmPage);
}

// The key of a control's underlined letter, once its caption is the expected one: the caption as
// the template writes it (the tests' own table of texts). The road presses the letter it reads
// from the live caption, after checking that the caption is the template's.
WORD LetterKey(int id, const wchar_t* caption) {
  CheckText(Text(Item(id)), caption, "caption of control " + std::to_string(id));
  const wchar_t* amp = wcschr(caption, L'&');
  if (!amp || !amp[1]) return 0;
  return static_cast<WORD>(LOBYTE(VkKeyScanW(amp[1])));
}


// Alt+N, Alt+A, Alt+N and Enter: the installation starts from page 3 by the letters alone, and
// Enter on Close ends the run.
void LettersRoad() {
  Step("page 1: Alt+N");
  CheckFocus(IDCANCEL, "page 1");
  const WORD next = LetterKey(IDC_NEXT, expected::kNextButton.In(*g_UiLanguage));
  if (!Press({VK_MENU, next}, "Alt+N shows page 2", [] { return ShowsPage(kLicensePage); })) return;

  Step("page 2: Alt+A, Alt+N");
  const WORD agree = LetterKey(IDC_AGREE, expected::kAgreeButton.In(*g_UiLanguage));
  if (!Press({VK_MENU, agree}, "Alt+A chooses Agree",
             [] { return Checked(IDC_AGREE) && IsWindowEnabled(Item(IDC_NEXT)); })) {
    return;
  }
  if (!Press({VK_MENU, next}, "Alt+N shows page 3", [] { return ShowsPage(kConfirmPage); })) return;

  Step("page 3: Enter");
  CheckFocus(IDC_NEXT, "page 3 after Alt+N");
  if (!Press({VK_RETURN}, "Enter on the focused Next starts the installation (page 4)",
             [] { return ShowsPage(kProgressPage); })) {
    return;
  }
  Step("page 5: Enter on Close");
  if (!WaitForHeading(kCompletePage, 60000)) {
    Check(false, "the completion page follows page 4");
    return;
  }
  Foreground();
  CheckFocus(IDC_NEXT, "page 5: the focus is on Close");
  SendKeys({VK_RETURN});
}

}  // namespace

int RunKeysLetters(const Road&) {
  CleanMachine();
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  if (!OpenInForeground()) return 1;
  LettersRoad();
  Step("exit");
  DWORD code = WaitForExit(30000);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0 (closed with Enter)");
  Check(StagingFolders(L"Quillon_Setup") == before, "the staging folder is removed");
  CheckInstalledTree();
  CheckUninstallEntry();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

int RunKeysCancel(const Road&) {
  CleanMachine();
  // Esc on pages 1 to 3, then Enter on the Cancel button that page 1 focuses (page 0 here).
  for (int page : {kWelcomePage, kLicensePage, kConfirmPage, 0}) {
    const bool enter = page == 0;
    const std::string where = enter ? std::string("Enter on Cancel of page 1") : "Esc on page " + std::to_string(page);
    Step(where.c_str());
    const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
    if (!OpenInForeground()) return 1;
    bool reached = true;
    if (page == kWelcomePage || enter) {
      CheckFocus(IDCANCEL, "page 1");
    } else if (page == kLicensePage) {
      Press({VK_TAB}, "Tab reaches Next on page 1", [] { return Focus() == Item(IDC_NEXT); });
      Press({VK_RETURN}, "Enter on Next shows page 2", [] { return ShowsPage(kLicensePage); });
      reached = OnPage(kLicensePage);
      TabTo(IDC_BACK);
      TabTo(IDC_LICENSE_TEXT);  // Esc from inside the licence text
    } else {
      reached = KeysToConfirmation(false);
      CheckFocus(IDC_NEXT, "page 3 keeps the focus where Space left it");
    }
    Check(reached, where + ": the page was reached by keys");
    SendKeys({static_cast<WORD>(enter ? VK_RETURN : VK_ESCAPE)});
    DWORD code = WaitForExit(30000);
    Check(code == 1602, where + ": exit code " + std::to_string(code) + ", want 1602");
    Check(StagingFolders(L"Quillon_Setup") == before, where + ": the staging folder is removed");
    Check(!Exists(InstallFolder()), where + ": nothing installed");
  }
  CleanMachine();
  return g_Failures ? 1 : 0;
}

// The whole road to an installation.
int RunKeysFull(const Road&) {
  CleanMachine();
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  if (!OpenInForeground()) return 1;
  if (KeysToConfirmation(true)) {
    Step("page 3 by keys");
    CheckFocus(IDC_NEXT, "page 3 keeps the focus where Space left it");
    Press({VK_RETURN}, "Enter on Next shows page 4", [] { return ShowsPage(kProgressPage); });

    Step("page 4: Esc and Alt+F4 change nothing");
    // Sent at once after page 4 appeared: the worker reports no sooner than a second after its
    // last step, so the keys are handled while page 4 must still be shown.
    SendKeys({VK_ESCAPE});
    SendKeys({VK_MENU, VK_F4});
    if (KeysHandled()) {
      Check(WaitForSingleObject(g_Setup.hProcess, 0) == WAIT_TIMEOUT, "page 4 survives Esc and Alt+F4");
      Check(ShowsPage(kProgressPage), "page 4 stays after Esc and Alt+F4 until the report");
      CloseMenu();
    }

    Step("page 5 by keys");
    Check(WaitForHeading(kCompletePage, 60000), "the completion page follows the worker's report");
    Foreground();
    CheckFocus(IDC_NEXT, "page 5: the focus is on Close");
    SendKeys({VK_ESCAPE});  // Cancel is disabled: Esc must not end the wizard here either
    AwaitKeysHandled();
    Check(WaitForSingleObject(g_Setup.hProcess, 0) == WAIT_TIMEOUT, "page 5 survives Esc");
    SendKeys({VK_TAB});
    const HWND afterTab = FocusOnceKeysHandled();
    Check(afterTab == Item(IDC_NEXT), "page 5: Tab keeps the focus on Close, the one control that can act; it is on " +
                                          Name(afterTab));
    Screenshot("page5-complete-keyboard");
    SendKeys({VK_RETURN});
  }
  Step("exit");
  DWORD code = WaitForExit(30000);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0 (closed with Enter)");
  Check(StagingFolders(L"Quillon_Setup") == before, "the staging folder is removed");
  CheckInstalledTree();
  CheckShortcut(StartMenuShortcut());
  CheckShortcut(DesktopShortcut());
  CheckUninstallEntry();
  CleanMachine();
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
