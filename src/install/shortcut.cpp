#include "install/shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include "base/bounded.h"
#include "base/process_account.h"
#include "identity/resource_strings.h"

SystemAccountQuery g_QuerySystemAccount = TokenUserIsLocalSystem;

int StartMenuShortcutFolder() { return g_QuerySystemAccount() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS; }

int DesktopShortcutFolder() { return g_QuerySystemAccount() ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOP; }

const wchar_t* ShortcutFolderDescription(int csidl) {
  switch (csidl) {
    case CSIDL_PROGRAMS: return L"the Start-menu programs folder (CSIDL_PROGRAMS)";
    case CSIDL_DESKTOP: return L"the desktop folder (CSIDL_DESKTOP)";
    case CSIDL_COMMON_PROGRAMS: return L"the all-users Start-menu programs folder (CSIDL_COMMON_PROGRAMS)";
    case CSIDL_COMMON_DESKTOPDIRECTORY: return L"the public desktop folder (CSIDL_COMMON_DESKTOPDIRECTORY)";
  }
  return L"a special folder";
}

namespace {
HRESULT g_LastShortcutResult = S_OK;
}  // namespace

HRESULT LastShortcutResult() { return g_LastShortcutResult; }

bool ComposeShortcutPath(int csidl, wchar_t* path, size_t capacity, HRESULT* result) {
  HRESULT unused = S_OK;
  if (!result) result = &unused;
  *result = S_OK;
  if (capacity < MAX_PATH) return false;  // the folder query writes up to MAX_PATH characters
  path[0] = L'\0';
  HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  // Without its folder the shortcut would land at the root of the current drive.
  if (FAILED(hr) || path[0] == L'\0') {
    *result = FAILED(hr) ? hr : E_FAIL;
    return false;
  }
  return BoundedAppend(path, capacity, L"\\") && BoundedAppend(path, capacity, g_ProductTitle) &&
         BoundedAppend(path, capacity, L".lnk");
}

// Every exit throws its outcome to the one handler below, which releases what was obtained.
int CreateShortcut(const wchar_t* shortcutPath, const wchar_t* targetPath) {
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  int outcome = 0;

  HRESULT& hr = g_LastShortcutResult;
  CoInitialize(nullptr);
  try {
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
    if (hr != S_OK) throw 0;
    link->SetPath(targetPath);
    hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (hr != S_OK) throw 0;
    hr = file->Save(shortcutPath, TRUE);
    if (hr != S_OK) throw 0;
    throw 1;
  } catch (int result) {
    outcome = result;
  }

  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  return outcome;
}
