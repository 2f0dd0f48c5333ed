#include "wizard/install_turn.h"

#include "base/bounded.h"
#include "identity/install_mutex.h"
#include "identity/resource_strings.h"
#include "log/install_log.h"
#include "resource.h"
#include "wizard/wizard_state.h"

bool TakeInstallTurn(HWND window) {
  WizardSession* session = WizardSessionOf(window);
  if (!session || !session->installMutex || *session->installMutex) return true;
  *session->installMutex = AcquireInstallMutex();
  if (*session->installMutex) {
    LogLine(L"the installation starts: no other run is in progress");
    return true;
  }
  LogLine(L"another installation or removal is in progress: the wizard stays on its page");
  wchar_t text[1024];
  if (!BoundedFormat(text, 1024, LoadResString(IDS_INSTALL_MUST_WAIT), g_ProductTitle)) text[0] = L'\0';
  MessageBoxW(window, text, g_ProductTitle, MB_OK | MB_ICONWARNING);
  return false;
}

void GiveBackInstallTurn(HWND window) {
  WizardSession* session = WizardSessionOf(window);
  if (!session || !session->installMutex || !*session->installMutex) return;
  ReleaseInstallMutex(*session->installMutex);
  *session->installMutex = nullptr;
  LogLine(L"the installation waits for its user again: the mutex is let go");
}
