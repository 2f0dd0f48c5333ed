#include "install/shortcut.h"

#include <objbase.h>
#include <shlobj.h>

#include "base/bounded.h"
#include "base/process_account.h"
#include "files/new_file.h"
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

bool ComposeShortcutPath(int csidl, wchar_t* path, size_t capacity, Failure* failure) {
  if (capacity == 0) return Fail(failure, L"", ERROR_FILENAME_EXCED_RANGE);
  path[0] = L'\0';
  // The folder query writes up to MAX_PATH characters.
  if (capacity < MAX_PATH) return Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);
  // Where the folder is, whether or not it exists yet: a missing one is made by the step, under
  // the undo journal, rather than by the shell.
  HRESULT hr = SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path);
  // Without its folder the shortcut would land at the root of the current drive.
  if (FAILED(hr) || path[0] == L'\0') {
    return Fail(failure, ShortcutFolderDescription(csidl), CodeOfResult(FAILED(hr) ? hr : E_FAIL));
  }
  return (BoundedAppend(path, capacity, L"\\") && BoundedAppend(path, capacity, g_ProductTitle) &&
          BoundedAppend(path, capacity, L".lnk")) ||
         Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);  // cut where it stopped fitting
}

// Every exit throws its outcome to the one handler below, which releases what was obtained.
namespace {

// The link's bytes, as the link object writes them to a stream, written to path here and the
// shell told of the new file: the same bytes as the object's own save to a file, which on some
// platforms also starts a helper process for every link it saves. False with *error set: the
// HRESULT of a stream call, or the Windows code of a file call in *fileError.
bool SaveLinkToFile(IShellLinkW* link, const wchar_t* path, HRESULT* error, DWORD* fileError) {
  *fileError = ERROR_SUCCESS;
  IPersistStream* persist = nullptr;
  IStream* stream = nullptr;
  HGLOBAL memory = nullptr;
  STATSTG stat = {};
  *error = link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  if (*error == S_OK) *error = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (*error == S_OK) *error = persist->Save(stream, TRUE);
  if (*error == S_OK) *error = GetHGlobalFromStream(stream, &memory);
  if (*error == S_OK) *error = stream->Stat(&stat, STATFLAG_NONAME);
  bool saved = false;
  if (*error == S_OK && stat.cbSize.HighPart == 0) {
    const bool existed = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    const void* bytes = GlobalLock(memory);
    *fileError =
        bytes ? WriteNewFile(path, bytes, stat.cbSize.LowPart, 0, CREATE_ALWAYS, false) : ERROR_NOT_ENOUGH_MEMORY;
    if (bytes) GlobalUnlock(memory);
    saved = *fileError == ERROR_SUCCESS;
    if (saved) SHChangeNotify(existed ? SHCNE_UPDATEITEM : SHCNE_CREATE, SHCNF_PATHW, path, nullptr);
  }
  if (stream) stream->Release();
  if (persist) persist->Release();
  return saved;
}

}  // namespace

int CreateShortcut(const wchar_t* shortcutPath, const wchar_t* targetPath, Failure* failure) {
  IShellLinkW* link = nullptr;
  int outcome = 0;
  DWORD fileError = ERROR_SUCCESS;

  HRESULT hr = S_OK;
  CoInitialize(nullptr);
  try {
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link));
    if (hr != S_OK) throw 0;
    link->SetPath(targetPath);
    if (!SaveLinkToFile(link, shortcutPath, &hr, &fileError)) throw 0;
    throw 1;
  } catch (int result) {
    outcome = result;
  }

  if (link) link->Release();
  CoUninitialize();
  if (outcome != 1 && fileError != ERROR_SUCCESS) {
    Fail(failure, shortcutPath, fileError);
  } else if (outcome != 1) {
    // A link object that answered without an error but did not save: said in words.
    Fail(failure, shortcutPath, SUCCEEDED(hr) ? ERROR_SUCCESS : CodeOfResult(hr),
         L"the shell's link object did not save the shortcut");
  }
  return outcome;
}
