// Keyboard access to the wizard's controls, arranged at run time.
#include "wizard/keyboard_access.h"

#include "resource.h"
#include "wizard/static_type.h"

namespace {

WNDPROC g_LicenseTextProc = nullptr;
WNDPROC g_PushButtonProc = nullptr;

constexpr int kPushButtons[] = {IDCANCEL, IDC_BACK, IDC_NEXT};

bool IsPushButtonOf(HWND window, HWND control) {
  for (int id : kPushButtons) {
    if (control && control == GetDlgItem(window, id)) return true;
  }
  return false;
}

// The read-only licence keeps the arrow and page keys for scrolling but leaves Tab, Enter and
// Esc to the dialog, whatever its class would claim. Without DLGC_HASSETSEL the dialog does not
// select the whole document when Tab enters it, which would also scroll it to its end.
LRESULT CALLBACK LicenseTextProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcW(g_LicenseTextProc, control, message, wParam, lParam);
  if (message == WM_GETDLGCODE) {
    result &= ~static_cast<LRESULT>(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_HASSETSEL);
    result |= DLGC_WANTARROWS;
  }
  return result;
}

// The dialog moves the default push button only when it moves the focus itself (Tab, the arrow
// keys); an underlined letter or a click focuses a button behind its back, and Enter then found
// no default. So the focused push button is made the default whatever focused it, and when the
// focus goes to a control that is not a push button, no button is the default: the pages have
// none of their own.
LRESULT CALLBACK PushButtonProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND dialog = GetParent(control);
  if (message == WM_SETFOCUS) {
    SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(control)), 0);
  } else if (message == WM_KILLFOCUS && !IsPushButtonOf(dialog, reinterpret_cast<HWND>(wParam))) {
    SendMessageW(dialog, DM_SETDEFID, 0, 0);
  }
  return CallWindowProcW(g_PushButtonProc, control, message, wParam, lParam);
}

void AddStyle(HWND control, LONG_PTR style) {
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | style);
}

void RemoveStyle(HWND control, LONG_PTR style) {
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) & ~style);
}

// Statics that draw only a rectangle or a line: the heading band and the separators.
bool IsShapeStatic(HWND control) {
  const LONG_PTR type = StaticType(control);
  return (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) || (type >= SS_ETCHEDHORZ && type <= SS_ETCHEDFRAME);
}

BOOL CALLBACK DisableShapeStatic(HWND control, LPARAM) {
  // A disabled control is skipped by Tab and the arrow keys; these take no input and show no
  // focus, yet stand in the buttons' group, where the arrow keys would otherwise land on them.
  if (IsShapeStatic(control)) EnableWindow(control, FALSE);
  return TRUE;
}

}  // namespace

void PrepareKeyboardAccess(HWND window) {
  HWND license = GetDlgItem(window, IDC_LICENSE_TEXT);
  AddStyle(license, WS_TABSTOP);
  // Every licence control has its class's procedure underneath; a second call on the same
  // control must not take this procedure for it.
  WNDPROC previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(license, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LicenseTextProc)));
  if (previous && previous != LicenseTextProc) g_LicenseTextProc = previous;
  for (int id : kPushButtons) {
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(GetDlgItem(window, id), GWLP_WNDPROC,
                                                           reinterpret_cast<LONG_PTR>(PushButtonProc)));
    if (previous && previous != PushButtonProc) g_PushButtonProc = previous;
  }
  // The focus is already on a button when the dialog is prepared: make it the default now.
  HWND focus = GetFocus();
  if (IsPushButtonOf(window, focus)) SendMessageW(window, DM_SETDEFID, static_cast<WPARAM>(GetDlgCtrlID(focus)), 0);
  // The radio buttons and the push buttons each a group of their own: the arrow keys move among
  // the two choices, and among Cancel, Back and Next, and nowhere else. Without a group mark on
  // the first control the dialog takes its group to begin at the last mark, the licence prompt.
  AddStyle(GetDlgItem(window, IDC_DISAGREE), WS_GROUP);
  AddStyle(GetDlgItem(window, IDCANCEL), WS_GROUP);
  EnumChildWindows(window, DisableShapeStatic, 0);
  KeepRadioTabStopOnChoice(window);
}

void KeepRadioTabStopOnChoice(HWND window) {
  constexpr int kRadios[] = {IDC_DISAGREE, IDC_AGREE};
  for (int id : kRadios) {
    HWND radio = GetDlgItem(window, id);
    if (IsDlgButtonChecked(window, id) == BST_CHECKED) {
      AddStyle(radio, WS_TABSTOP);
    } else {
      RemoveStyle(radio, WS_TABSTOP);
    }
  }
}

void FocusControl(HWND window, int id) {
  SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, id)), TRUE);
}
