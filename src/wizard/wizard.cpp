// The modal wizard: its dialog procedure and initialisation.
#include "wizard/wizard.h"

#include <uxtheme.h>

#include "install/worker.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "base/dll_search.h"
#include "identity/resource_strings.h"
#include "wizard/center_window.h"
#include "wizard/heading_paint.h"
#include "wizard/keyboard_access.h"
#include "wizard/license_text.h"
#include "wizard/wizard_geometry.h"
#include "install/worker_report.h"
#include "wizard/wizard_page_numbers.h"
#include "wizard/wizard_pages.h"

int WizardPage = kWelcomePage;

namespace {

// How long a passive run shows its completion or failure page before it ends.
constexpr UINT_PTR kPassiveCloseTimer = 1;
constexpr UINT kPassiveCloseMs = 3000;

using EnableThemeDialogTextureFn = HRESULT(WINAPI*)(HWND, DWORD);

// Bound on first use from the system folder by full path, never by bare name: a setup program
// runs from a download folder, where a planted uxtheme.dll would otherwise be loaded elevated.
// The library stays loaded for the run, as the theme it applied does.
EnableThemeDialogTextureFn BindEnableThemeDialogTexture() {
  static EnableThemeDialogTextureFn bound = nullptr;
  static bool tried = false;
  if (tried) return bound;
  tried = true;
  HMODULE module = LoadSystemLibrary(L"uxtheme.dll");
  if (!module) return nullptr;
  bound = reinterpret_cast<EnableThemeDialogTextureFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(module, "EnableThemeDialogTexture")));
  return bound;
}

void CreateHeadingFont(HWND window) {
  HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW font{};
  GetObjectW(dialogFont, sizeof font, &font);
  font.lfHeight = HeadingFontHeight(font.lfHeight);
  font.lfWeight = kHeadingFontWeight;
  g_HeadingFont = CreateFontIndirectW(&font);
  SendMessageW(GetDlgItem(window, IDC_TITLE), WM_SETFONT, reinterpret_cast<WPARAM>(g_HeadingFont), 0);
}

}  // namespace

int IsOsVersion51OrLater() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return 0;
  return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}

BOOL OnInitWizard(HWND window, WizardSession* session) {
  // From here on the procedure finds the session in the dialog itself.
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(session));
  if (IsOsVersion51OrLater()) {
    if (EnableThemeDialogTextureFn enable = BindEnableThemeDialogTexture()) enable(window, ETDT_ENABLETAB);
  }
  CenterWindow(window);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_AppIcon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_AppIcon));
  SetWindowTextW(window, g_ProductTitle);
  CreateHeadingFont(window);
  ShowWizardPage(window, kWelcomePage);  // WizardPage holds it from program start
  LoadLicenseText(window, *session->job.staging);
  SendMessageW(GetDlgItem(window, IDC_DISAGREE), BM_SETCHECK, BST_CHECKED, 0);
  PrepareKeyboardAccess(window);
  FollowHighContrastOnBand(window);
  // The worker's target, written once the dialog is ready to take its report.
  session->job.reportTo = window;
  if (session->passive) {
    // Nothing to answer: straight to the progress page, every button disabled, the worker started.
    // Like a quiet run, it leaves to the restart what is held and what it left running.
    session->job.restart.replaceHeld = true;
    session->job.restart.programs = session->closedPrograms;
    WizardPage = kProgressPage;
    ShowWizardPage(window, WizardPage);
    StartInstallWorker(&session->job);
  }
  return TRUE;  // the focus goes to the first tab stop, Cancel, as page 1 set it
}

INT_PTR CALLBACK WizardDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitWizard(window, reinterpret_cast<WizardSession*>(lParam));
    case WM_COMMAND:
      OnWizardCommand(LOWORD(wParam), window, HIWORD(wParam));
      return FALSE;
    case WM_CLOSE:
      // Handled (refused) while the worker runs; otherwise the dialog turns it into Cancel.
      return WizardPage == kProgressPage;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window, IDC_TITLE)) {
        return reinterpret_cast<INT_PTR>(PaintHeading(reinterpret_cast<HDC>(wParam)));
      }
      return FALSE;
    case WM_INSTALL_SUCCEEDED:
    case WM_INSTALL_FAILED:
      WizardPage = message == WM_INSTALL_SUCCEEDED ? kCompletePage : kFailedPage;
      ShowWizardPage(window, WizardPage);
      if (WizardSessionOf(window)->passive) SetTimer(window, kPassiveCloseTimer, kPassiveCloseMs, nullptr);
      return TRUE;
    case WM_TIMER:
      if (wParam != kPassiveCloseTimer) return FALSE;
      KillTimer(window, kPassiveCloseTimer);
      OnWizardCommand(IDC_NEXT, window, BN_CLICKED);  // as a press of Close
      return TRUE;
    default:
      return FALSE;
  }
}
