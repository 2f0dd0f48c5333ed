#include "shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/bounded.h"
#include "log/install_log.h"
#include "files/entry_open.h"

namespace {

const wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// Where the two folders lie inside a profile.
const wchar_t* const kProfileFolders[] = {
    L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
    L"Desktop",
};

// The target a shell link stores, as it was written; false when the file is no shell link.
bool ShortcutTarget(const wchar_t* path, wchar_t* target, size_t capacity) {
  // Needs COM initialized on this thread, which RemoveShortcuts does before any folder is
  // searched.
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  bool read = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t stored[MAX_PATH] = L"";
    // GetPath answers S_FALSE, a success code, when the link holds no path, so only S_OK counts.
    read = SUCCEEDED(file->Load(path, STGM_READ)) &&
           link->GetPath(stored, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK && BoundedCopy(target, capacity, stored);
    file->Release();
  }
  link->Release();
  return read;
}

// Every shell link at the top of folder is looked at; only the product's go.
void RemoveFromFolder(const wchar_t* folder, const wchar_t* application, RemovalReport* report) {
  wchar_t pattern[kLongPathCapacity];
  if (!JoinPath(pattern, folder, L"*.lnk")) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    wchar_t path[kLongPathCapacity];
    if (JoinPath(path, folder, found.cFileName)) RemoveProductShortcut(path, application, report);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// The profile folder of one ProfileList entry, its variables expanded.
bool ProfileFolder(HKEY list, const wchar_t* sid, wchar_t* folder, size_t capacity) {
  HKEY profile = nullptr;
  if (RegOpenKeyExW(list, sid, 0, KEY_QUERY_VALUE, &profile) != ERROR_SUCCESS) return false;
  wchar_t stored[MAX_PATH];
  // A registry string may be stored without its terminator, so one character is held back: at most
  // 518 of the 520 bytes are filled, and the NUL then lands at index 259 at the latest.
  DWORD bytes = sizeof stored - sizeof(wchar_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(profile, L"ProfileImagePath", nullptr, &type, reinterpret_cast<BYTE*>(stored), &bytes);
  RegCloseKey(profile);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  stored[bytes / sizeof(wchar_t)] = L'\0';
  // The length returned counts the terminator, and exceeds capacity when the buffer was too small.
  DWORD length = ExpandEnvironmentStringsW(stored, folder, static_cast<DWORD>(capacity));
  return length != 0 && length <= capacity && folder[0] != L'\0';
}

void RemoveFromProfiles(const wchar_t* application, RemovalReport* report) {
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileList, 0, KEY_READ, &list) != ERROR_SUCCESS) return;
  wchar_t sid[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    if (RegEnumKeyExW(list, index, sid, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    wchar_t profile[kLongPathCapacity];
    if (!ProfileFolder(list, sid, profile, kLongPathCapacity)) continue;
    for (const wchar_t* inside : kProfileFolders) {
      wchar_t folder[kLongPathCapacity];
      if (JoinPath(folder, profile, inside)) RemoveFromFolder(folder, application, report);
    }
  }
  RegCloseKey(list);
}

}  // namespace

void RemoveProductShortcut(const wchar_t* path, const wchar_t* application, RemovalReport* report) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  wchar_t target[kLongPathCapacity];
  if (!ShortcutTarget(path, target, kLongPathCapacity)) return;
  if (CompareStringOrdinal(target, -1, application, -1, TRUE) != CSTR_EQUAL) return;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  if (!DeleteEntryByPath(path, EntryKind::kFile, &found, &failure)) {
    NoteStillThere(report, path, failure.error);
  } else if (found == EntryFound::kLink) {
    LogLine(L"kept %s: it is a link", path);
    AddItem(&report->links, path);
  } else {
    LogLine(L"removed the shortcut %s", path);
  }
}

void RemoveShortcuts(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t application[kLongPathCapacity];
  if (!JoinPath(application, installFolder, InstalledApplicationName())) {
    NoteStillThere(report, installFolder, ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  // A multithreaded apartment: the link object lives in either kind, and this one needs no
  // window of its own, whose creation (the first window of a removal that shows none) costs
  // more than reading every shortcut.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The current user's own folders first (they may be redirected away from the profile), then
  // the all-users ones.
  const int folders[] = {CSIDL_PROGRAMS, CSIDL_DESKTOP, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY};
  for (int csidl : folders) {
    wchar_t folder[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) && folder[0] != L'\0') {
      RemoveFromFolder(folder, application, report);
    }
  }
  RemoveFromProfiles(application, report);
  if (SUCCEEDED(com)) CoUninitialize();
}
