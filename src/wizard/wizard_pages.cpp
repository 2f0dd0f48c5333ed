// The six pages of the wizard and the commands that move between them.
#include "wizard/wizard_pages.h"

#include "base/bounded.h"
#include "install/link_check.h"
#include "install/worker.h"
#include "log/install_log.h"
#include "resource.h"
#include "identity/resource_strings.h"
#include "wizard/install_turn.h"
#include "wizard/keyboard_access.h"
#include "wizard/running_programs_box.h"
#include "wizard/wizard_state.h"
#include "wizard/wizard_page_numbers.h"

namespace {

constexpr size_t kPageTitleCapacity = 128;
constexpr size_t kPageTextCapacity = 2048;

// The licence page's own controls, in rising order of their identifiers.
constexpr int kLicenseControls[] = {IDC_LICENSE_TEXT, IDC_DISAGREE, IDC_AGREE, IDC_LICENSE_PROMPT};

void SetText(HWND window, int id, const wchar_t* text) { SetWindowTextW(GetDlgItem(window, id), text); }

// String id used as the format of the page text, the page copy of the title its one argument.
// A text that does not fit is shown empty rather than cut.
void SetFormatted(HWND window, int id, UINT stringId, const wchar_t* pageTitle) {
  wchar_t text[kPageTextCapacity];
  if (!BoundedFormat(text, kPageTextCapacity, LoadResString(stringId), pageTitle)) text[0] = L'\0';
  SetText(window, id, text);
}

void Enable(HWND window, int id, BOOL enable) { EnableWindow(GetDlgItem(window, id), enable); }

void ShowLicenseControls(HWND window, int how) {
  for (int id : kLicenseControls) ShowWindow(GetDlgItem(window, id), how);
}

// The licence page shows its own controls in place of the message text.
void ShowLicenseOrMessage(HWND window, bool license) {
  ShowLicenseControls(window, license ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(window, IDC_MESSAGE), license ? SW_HIDE : SW_SHOW);
}

void ShowLastPage(HWND window, UINT titleId, UINT textId, const wchar_t* pageTitle) {
  SetText(window, IDC_TITLE, LoadResString(titleId));
  SetFormatted(window, IDC_MESSAGE, textId, pageTitle);
  SetText(window, IDC_NEXT, LoadResString(IDS_CLOSE));
  Enable(window, IDC_NEXT, TRUE);
  // Page 4 disabled the focused button, which left the focus nowhere: Close takes it, so that
  // Enter, Space and Tab act again.
  FocusControl(window, IDC_NEXT);
}

// An installation that met a link says which one, below the failure text.
void AppendLinkText(HWND window, const wchar_t* pageTitle, const wchar_t* linkPath) {
  wchar_t text[kPageTextCapacity];
  wchar_t link[kPageTextCapacity];
  if (!BoundedFormat(text, kPageTextCapacity, LoadResString(IDS_FAILED_TEXT), pageTitle) ||
      !BoundedFormat(link, kPageTextCapacity, LoadResString(IDS_FAILED_LINK), linkPath) ||
      !BoundedAppend(text, kPageTextCapacity, L"\n\n") || !BoundedAppend(text, kPageTextCapacity, link)) {
    return;  // the failure text alone, rather than a cut one
  }
  SetText(window, IDC_MESSAGE, text);
}

// Copies path into out with a line end after a backslash wherever the next part would run past
// the width of control: the control breaks lines only at blanks and would cut a long path. False
// when it does not fit out.
bool BreakPathToWidth(HWND control, const wchar_t* path, wchar_t* out, size_t capacity) {
  RECT client = {};
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  if (!dc) return BoundedCopy(out, capacity, path);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  out[0] = L'\0';
  const wchar_t* line = path;  // where the current line starts in path
  const wchar_t* part = path;
  bool fits = true;
  while (*part && fits) {
    const wchar_t* end = wcschr(part, L'\\');
    end = end ? end + 1 : part + wcslen(part);
    SIZE extent = {};
    GetTextExtentPoint32W(dc, line, static_cast<int>(end - line), &extent);
    if (extent.cx > client.right && part != line) {
      fits = BoundedAppend(out, capacity, L"\n");
      line = part;
    }
    wchar_t piece[kPageTextCapacity];
    const size_t length = static_cast<size_t>(end - part);
    fits = fits && length < kPageTextCapacity;
    if (fits) {
      wmemcpy(piece, part, length);
      piece[length] = L'\0';
      fits = BoundedAppend(out, capacity, piece);
    }
    part = end;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return fits;
}

// Below the failure text, what failed: the path of the call and the system's text for its code,
// or the reason in words for a failure of ours; nothing when the worker named none.
void AppendFailureCause(HWND window, const wchar_t* pageTitle, const Failure& failure) {
  if (failure.path[0] == L'\0' && failure.error == ERROR_SUCCESS && !failure.reason) return;
  wchar_t path[kPageTextCapacity];
  wchar_t why[512];
  if (failure.error != ERROR_SUCCESS) {
    SystemErrorText(failure.error, why, 512);
  } else if (!failure.reason || !BoundedCopy(why, 512, failure.reason)) {
    why[0] = L'\0';
  }
  wchar_t text[kPageTextCapacity];
  wchar_t cause[kPageTextCapacity];
  if (!BreakPathToWidth(GetDlgItem(window, IDC_MESSAGE), failure.path, path, kPageTextCapacity) ||
      !BoundedFormat(text, kPageTextCapacity, LoadResString(IDS_FAILED_TEXT), pageTitle) ||
      !BoundedFormat(cause, kPageTextCapacity, LoadResString(why[0] ? IDS_FAILED_CAUSE : IDS_FAILED_CAUSE_NO_TEXT),
                     path, why) ||
      !BoundedAppend(text, kPageTextCapacity, L"\n\n") || !BoundedAppend(text, kPageTextCapacity, cause)) {
    return;  // the failure text alone, rather than a cut one
  }
  SetText(window, IDC_MESSAGE, text);
}

// Below everything else on the failure page, where this run's log is, its path broken as the
// cause's is; nothing when the run has no log or the line does not fit whole.
void AppendLogLocation(HWND window) {
  if (InstallLogPath()[0] == L'\0') return;
  HWND message = GetDlgItem(window, IDC_MESSAGE);
  wchar_t text[kPageTextCapacity];
  wchar_t path[kPageTextCapacity];
  wchar_t location[kPageTextCapacity];
  const int length = GetWindowTextW(message, text, static_cast<int>(kPageTextCapacity));
  if (length <= 0 || static_cast<size_t>(length) >= kPageTextCapacity - 1) return;
  if (!BreakPathToWidth(message, InstallLogPath(), path, kPageTextCapacity) ||
      !BoundedFormat(location, kPageTextCapacity, LoadResString(IDS_LOG_LOCATION), path) ||
      !BoundedAppend(text, kPageTextCapacity, L"\n\n") || !BoundedAppend(text, kPageTextCapacity, location)) {
    return;
  }
  SetText(window, IDC_MESSAGE, text);
}

void EndWizard(HWND window) {
  WizardSession* session = WizardSessionOf(window);
  if (WizardPage == kCompletePage) {
    session->outcome = kWizardInstalled;
  } else if (WizardPage == kFailedPage) {
    session->outcome = kWizardFailed;
  } else {
    session->outcome = kWizardCancelled;
  }
  EndDialog(window, 0);
}

}  // namespace

void ShowWizardPage(HWND window, int page) {
  // The page copy of the product title, composed anew for every page. A cut copy still names
  // the product, so it is shown as it is.
  wchar_t pageTitle[kPageTitleCapacity];
  BoundedCopy(pageTitle, LoadProductName());
  BoundedAppend(pageTitle, L" ");
  BoundedAppend(pageTitle, GetVersionLabel());

  switch (page) {
    case kWelcomePage:
      SetFormatted(window, IDC_TITLE, IDS_WELCOME_TITLE, pageTitle);
      SetFormatted(window, IDC_MESSAGE, IDS_WELCOME_TEXT, pageTitle);
      Enable(window, IDC_BACK, FALSE);
      Enable(window, IDC_NEXT, TRUE);
      ShowLicenseOrMessage(window, false);
      FocusControl(window, IDCANCEL);
      break;
    case kLicensePage:
      SetText(window, IDC_TITLE, LoadResString(IDS_LICENSE_TITLE));
      SetText(window, IDC_LICENSE_PROMPT, LoadResString(IDS_LICENSE_PROMPT));
      Enable(window, IDC_BACK, TRUE);
      Enable(window, IDC_NEXT,
             SendMessageW(GetDlgItem(window, IDC_DISAGREE), BM_GETCHECK, 0, 0) != BST_CHECKED);
      ShowLicenseOrMessage(window, true);
      FocusControl(window, IDCANCEL);
      break;
    case kConfirmPage:
      SetText(window, IDC_TITLE, LoadResString(IDS_CONFIRM_TITLE));
      SetFormatted(window, IDC_MESSAGE, IDS_CONFIRM_TEXT, pageTitle);
      Enable(window, IDC_BACK, TRUE);
      ShowLicenseOrMessage(window, false);
      break;
    case kProgressPage:
      SetFormatted(window, IDC_TITLE, IDS_INSTALLING_TITLE, pageTitle);
      SetText(window, IDC_MESSAGE, LoadResString(IDS_INSTALLING_TEXT));
      Enable(window, IDCANCEL, FALSE);
      Enable(window, IDC_NEXT, FALSE);
      Enable(window, IDC_BACK, FALSE);
      break;
    case kCompletePage: {
      // An installation that left files to the restart says so in place of its usual text.
      const WizardSession* session = WizardSessionOf(window);
      const bool atRestart = session && session->job.outcome.atRestart != 0;
      ShowLastPage(window, IDS_COMPLETE_TITLE, atRestart ? IDS_COMPLETE_AT_RESTART : IDS_COMPLETE_TEXT, pageTitle);
      break;
    }
    case kFailedPage:
      ShowLastPage(window, IDS_FAILED_TITLE, IDS_FAILED_TEXT, pageTitle);
      // The worker's outcome, from the session the dialog keeps (none before its initialisation).
      if (const WizardSession* session = WizardSessionOf(window)) {
        const Failure& failure = session->job.outcome.failure;
        if (failure.error == kErrorLinkInTheWay) {
          AppendLinkText(window, pageTitle, failure.path);
        } else {
          AppendFailureCause(window, pageTitle, failure);
        }
      }
      AppendLogLocation(window);
      break;
    default:
      break;
  }
}

void OnWizardCommand(int controlId, HWND window, int notifyCode) {
  // While the worker copies from the staging folder nothing may end the dialog or change the
  // page: the dialog layer delivers Cancel (Esc, the close box, Alt+F4) even for a disabled
  // button, and ending here would remove the staged files under the running worker.
  if (WizardPage == kProgressPage) return;

  switch (controlId) {
    case IDC_NEXT:
      if (WizardPage + 1 == kProgressPage && !TakeInstallTurn(window)) break;
      if (WizardPage + 1 == kProgressPage && !SettleRunningPrograms(window)) {
        GiveBackInstallTurn(window);  // the wizard waits for its user again
        break;
      }
      if (WizardPage < kProgressPage) {
        ++WizardPage;
        ShowWizardPage(window, WizardPage);
        if (WizardPage == kProgressPage) StartInstallWorker(&WizardSessionOf(window)->job);
      } else {
        EndWizard(window);
      }
      break;
    case IDC_BACK:
      --WizardPage;
      ShowWizardPage(window, WizardPage);
      break;
    case IDCANCEL:
      // Only an enabled Cancel ends the wizard: Wine's dialog layer delivers Esc and the close
      // box as Cancel even while the button is disabled, and on the last two pages the
      // recaptioned Next is the one way out.
      if (IsWindowEnabled(GetDlgItem(window, IDCANCEL))) EndWizard(window);
      break;
    case IDC_DISAGREE:
    case IDC_AGREE:
      if (IsWindowVisible(GetDlgItem(window, IDC_AGREE)) && notifyCode == BN_CLICKED) {
        Enable(window, IDC_NEXT, IsDlgButtonChecked(window, IDC_AGREE) == BST_CHECKED);
        KeepRadioTabStopOnChoice(window);
      }
      break;
    default:
      break;
  }
}
