// Entry point: the whole life of the setup program on its main thread.
#include <windows.h>

#include "payload/staging.h"
#include "resource.h"
#include "setup/app_globals.h"
#include "setup/dll_search.h"
#include "setup/exit_codes.h"
#include "setup/identity.h"
#include "wizard/run_wizard.h"
#include "wizard/wizard.h"

namespace {

// The one box start-up shows: no owner, the product title as caption, OK only, no icon.
void ShowStartupFailure() {
  MessageBoxW(nullptr, LoadResString(IDS_CANNOT_INSTALL), g_ProductTitle, MB_SYSTEMMODAL | MB_OK);
}

int ExitCodeFor(WizardOutcome outcome) {
  switch (outcome) {
    case kWizardInstalled: return kExitInstalled;
    case kWizardFailed: return kExitFailure;
    case kWizardCancelled: break;
  }
  return kExitUserCancelled;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();

  g_AppIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
  g_HeadingBrush = CreateSolidBrush(RGB(255, 255, 255));
  // A product name too long for the title leaves it cut at its capacity; it is still shown.
  ComposeProductTitle(g_ProductTitle, kProductTitleCapacity);

  if (!StagePayload()) {
    ShowStartupFailure();
    RemoveStagedPayload();  // what was staged before the failure goes as well
    return kExitFailure;
  }

  int exitCode = kExitFailure;
  HMODULE richEdit = LoadSystemLibrary(L"Riched20.dll");
  if (richEdit) {
    INT_PTR result = RunWizard(instance);
    FreeLibrary(richEdit);
    if (result == -1) {
      ShowStartupFailure();
    } else {
      exitCode = ExitCodeFor(g_WizardOutcome);
    }
  } else {
    ShowStartupFailure();
  }

  DeleteObject(g_HeadingBrush);
  if (g_HeadingFont) DeleteObject(g_HeadingFont);
  RemoveStagedPayload();
  return exitCode;
}
