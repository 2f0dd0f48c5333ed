#include "install/link_check.h"

#include <shlwapi.h>
#include <wchar.h>

#include "base/bounded.h"
#include "files/entry_open.h"
#include "identity/installed_tree.h"

namespace {

constexpr size_t kCheckPathCapacity = 1024;
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;


// One step down the way: <folder>\name. True (the walk stops) at a link, named in link; a folder
// that can be entered is handed back in *entered, else INVALID_HANDLE_VALUE.
bool LinkAt(HANDLE folder, const wchar_t* folderPath, const wchar_t* name, bool enter, HANDLE* entered,
            wchar_t* link, size_t capacity) {
  if (entered) *entered = INVALID_HANDLE_VALUE;
  if (folder == INVALID_HANDLE_VALUE) return false;
  HANDLE opened = INVALID_HANDLE_VALUE;
  const EntryState state =
      OpenEntryAt(folder, name, enter ? EntryKind::kFolder : EntryKind::kEither, enter ? kFolderAccess : 0, kShareAll,
                  &opened);
  if (state == EntryState::kLink) {
    if (!JoinPath(link, capacity, folderPath, name)) BoundedCopy(link, capacity, name);
    return true;
  }
  if (state != EntryState::kPlain) return false;
  if (entered) {
    *entered = opened;
  } else {
    CloseHandle(opened);
  }
  return false;
}

struct OpenFolders {
  HANDLE handles[kLayoutFolderCount + 3];
  size_t count = 0;
  ~OpenFolders() {
    for (size_t i = 0; i < count; ++i) {
      if (handles[i] != INVALID_HANDLE_VALUE) CloseHandle(handles[i]);
    }
  }
  HANDLE Keep(HANDLE handle) {
    handles[count++] = handle;
    return handle;
  }
};

bool LinkInInstallFolder(HANDLE root, const wchar_t* installFolder, wchar_t* link, size_t capacity,
                         OpenFolders* open) {
  for (const wchar_t* name : kRootNames) {
    if (LinkAt(root, installFolder, name, false, nullptr, link, capacity)) return true;
  }
  HANDLE folders[kLayoutFolderCount];
  wchar_t paths[kLayoutFolderCount][kCheckPathCapacity];
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    folders[i] = INVALID_HANDLE_VALUE;
    if (!JoinPath(paths[i], kCheckPathCapacity, installFolder, kLayoutFolders[i])) continue;
    const size_t parent = ParentLayoutFolderIndex(kLayoutFolders[i]);
    HANDLE above = parent == kLayoutFolderCount ? root : folders[parent];
    const wchar_t* abovePath = parent == kLayoutFolderCount ? installFolder : paths[parent];
    HANDLE entered = INVALID_HANDLE_VALUE;
    if (LinkAt(above, abovePath, LayoutLeafName(kLayoutFolders[i]), true, &entered, link, capacity)) return true;
    folders[i] = open->Keep(entered);
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    const size_t folder = LayoutFolderIndex(copy.folder);
    if (folder == kLayoutFolderCount) continue;
    if (LinkAt(folders[folder], paths[folder], copy.name, false, nullptr, link, capacity)) return true;
  }
  return false;
}

}  // namespace

bool FindLinkInInstallPath(const wchar_t* installFolder, wchar_t* link, size_t capacity) {
  link[0] = L'\0';
  wchar_t vendorPath[kCheckPathCapacity];
  wchar_t programFiles[kCheckPathCapacity];
  if (!BoundedCopy(vendorPath, kCheckPathCapacity, installFolder) || !PathRemoveFileSpecW(vendorPath) ||
      !BoundedCopy(programFiles, kCheckPathCapacity, vendorPath) || !PathRemoveFileSpecW(programFiles)) {
    return false;
  }
  const wchar_t* installName = PathFindFileNameW(installFolder);
  const wchar_t* vendorName = PathFindFileNameW(vendorPath);
  OpenFolders open;
  HANDLE top = INVALID_HANDLE_VALUE;
  const EntryState state = OpenFolderByPath(programFiles, kFolderAccess, kShareAll, &top);
  if (state == EntryState::kLink) {
    BoundedCopy(link, capacity, programFiles);
    return true;
  }
  if (state != EntryState::kPlain) return false;
  open.Keep(top);
  HANDLE vendor = INVALID_HANDLE_VALUE;
  if (LinkAt(top, programFiles, vendorName, true, &vendor, link, capacity)) return true;
  open.Keep(vendor);
  HANDLE root = INVALID_HANDLE_VALUE;
  if (LinkAt(vendor, vendorPath, installName, true, &root, link, capacity)) return true;
  open.Keep(root);
  return LinkInInstallFolder(root, installFolder, link, capacity, &open);
}
