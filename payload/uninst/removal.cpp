#include "removal.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "common/bounded.h"

namespace {

constexpr size_t kLongPathCapacity = 1024;

// The installed tree, relative to the install folder. The root holds every payload file's name,
// since a file the layout moved may have kept its root copy.
const wchar_t* const kInstalledFiles[] = {
    L"Lockmere.exe", L"Readme.txt", L"Tallen.exe", L"Morrow.exe", L"License.rtf", L"Tallen.chm",
    L"default.ini", L"english.ini", L"japanese.ini", L"setting.ini", L"Dravformat132.sys",
    L"Dravformat164.sys", L"DravformatCUI32.exe", L"DravformatCUI64.exe", L"StickFormatCUI.exe",
    L"QuillonSvc_Setup.exe",
    L"Tallen\\Tallen.exe",
    L"Tallen\\extra\\default.ini", L"Tallen\\extra\\english.ini", L"Tallen\\extra\\japanese.ini",
    L"Tallen\\extra\\setting.ini", L"Tallen\\extra\\QuillonSvc_Setup.exe",
    L"Morrow\\Morrow.exe",
    L"Morrow\\extra\\default.ini", L"Morrow\\extra\\english.ini", L"Morrow\\extra\\japanese.ini",
};

// Innermost first, so that each is empty when its turn comes.
const wchar_t* const kInstalledFolders[] = {L"Tallen\\extra", L"Tallen", L"Morrow\\extra", L"Morrow"};

const wchar_t kUninstallerName[] = L"Uninst.exe";
const wchar_t kVendorFolderName[] = L"VELTO";

bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// True when the file is gone (or was never there).
bool DeleteInstalledFile(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);  // the user may have made it read-only
  return DeleteFileW(path) || IsAbsent(GetLastError());
}

enum class FolderResult { kGone, kNotEmpty, kFailed };

FolderResult RemoveFolder(const wchar_t* path) {
  if (RemoveDirectoryW(path)) return FolderResult::kGone;
  DWORD error = GetLastError();
  if (IsAbsent(error)) return FolderResult::kGone;
  return error == ERROR_DIR_NOT_EMPTY ? FolderResult::kNotEmpty : FolderResult::kFailed;
}

bool ComposeInFolder(wchar_t* path, const wchar_t* folder, const wchar_t* name, RemovalReport* report) {
  if (JoinPath(path, kLongPathCapacity, folder, name)) return true;
  AddItem(&report->failed, name);  // a path that does not fit is never used cut short
  return false;
}

}  // namespace

void RemoveInstalledFiles(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t path[kLongPathCapacity];
  for (const wchar_t* name : kInstalledFiles) {
    if (!ComposeInFolder(path, installFolder, name, report)) continue;
    if (!DeleteInstalledFile(path)) AddItem(&report->failed, path);
  }
  for (const wchar_t* name : kInstalledFolders) {
    if (!ComposeInFolder(path, installFolder, name, report)) continue;
    FolderResult result = RemoveFolder(path);
    if (result == FolderResult::kFailed) AddItem(&report->failed, path);
    // A folder of the tree that still holds something holds a file of the user's, or one that
    // could not be deleted and is already named.
    if (result == FolderResult::kNotEmpty) AddItem(&report->kept, path);
  }
}

void RemoveShortcuts(const wchar_t* title, RemovalReport* report) {
  const int folders[] = {CSIDL_PROGRAMS, CSIDL_DESKTOP};
  for (int csidl : folders) {
    wchar_t folder[MAX_PATH] = L"";
    wchar_t path[kLongPathCapacity];
    bool composed = SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)) &&
                    folder[0] != L'\0' && BoundedFormat(path, kLongPathCapacity, L"%s\\%s.lnk", folder, title);
    if (!composed) {
      BoundedFormat(path, kLongPathCapacity, L"%s.lnk", title);
      AddItem(&report->failed, path);
      continue;
    }
    if (!DeleteInstalledFile(path)) AddItem(&report->failed, path);
  }
}

bool ScheduleRemovalAtRestart(const wchar_t* path) {
  return MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

void RemoveInstallFolder(const wchar_t* installFolder, RemovalReport* report) {
  wchar_t path[kLongPathCapacity];
  if (!ComposeInFolder(path, installFolder, kUninstallerName, report)) return;

  // The first process has ended, but the system may take a moment to let go of its image.
  bool uninstallerGone = false;
  for (int attempt = 0; attempt < 50 && !uninstallerGone; ++attempt) {
    uninstallerGone = DeleteInstalledFile(path);
    if (!uninstallerGone) Sleep(100);
  }
  if (!uninstallerGone) {
    if (ScheduleRemovalAtRestart(path)) {
      AddItem(&report->atRestart, path);
    } else {
      AddItem(&report->failed, path);
    }
  }

  switch (RemoveFolder(installFolder)) {
    case FolderResult::kGone:
      break;
    case FolderResult::kNotEmpty:
      // With the uninstaller still inside, the folder goes after it at the restart.
      if (!uninstallerGone && ScheduleRemovalAtRestart(installFolder)) {
        AddItem(&report->atRestart, installFolder);
      } else {
        AddItem(&report->kept, installFolder);
      }
      return;
    case FolderResult::kFailed:
      AddItem(&report->failed, installFolder);
      return;
  }

  // The vendor folder may hold the maker's other products: it goes only when empty.
  wchar_t vendor[kLongPathCapacity];
  if (!BoundedCopy(vendor, installFolder) || !PathRemoveFileSpecW(vendor)) return;
  if (_wcsicmp(PathFindFileNameW(vendor), kVendorFolderName) != 0) return;
  if (RemoveFolder(vendor) == FolderResult::kFailed) AddItem(&report->failed, vendor);
}
