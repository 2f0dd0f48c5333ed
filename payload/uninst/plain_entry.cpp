#include "plain_entry.h"

#include <shlwapi.h>

#include "base/bounded.h"

namespace {

constexpr size_t kLongPathCapacity = 1024;

// Listing and traversal only: a handle with delete access would keep Wine from listing it.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

DeleteResult ResultOf(EntryState state) {
  switch (state) {
    case EntryState::kAbsent:
      return DeleteResult::kGone;
    case EntryState::kLink:
      return DeleteResult::kLink;
    case EntryState::kPlain:
    case EntryState::kFailed:
      break;
  }
  // The cause comes from the thread's last error, so no other call may come between DeleteEntryAt
  // and this line.
  return GetLastError() == ERROR_DIR_NOT_EMPTY ? DeleteResult::kNotEmpty : DeleteResult::kFailed;
}

}  // namespace

EntryState HoldTopFolder(const wchar_t* path, HeldTreeFolder* held) {
  return OpenFolderByPath(path, kHoldAccess, kHoldShare, &held->handle);
}

EntryState HoldFolderIn(const HeldTreeFolder& parent, const wchar_t* name, HeldTreeFolder* held) {
  return OpenEntryAt(parent.handle, name, EntryKind::kFolder, kHoldAccess, kHoldShare, &held->handle);
}

void ReleaseTreeFolder(HeldTreeFolder* held) {
  if (held->handle != INVALID_HANDLE_VALUE) CloseHandle(held->handle);
  // Makes a second release do nothing; RemoveInstallFolder relies on that when it releases the
  // vendor folder early.
  held->handle = INVALID_HANDLE_VALUE;
}

DeleteResult DeleteEntryIn(const HeldTreeFolder& folder, const wchar_t* name, EntryKind kind) {
  return ResultOf(DeleteEntryAt(folder.handle, name, kind));
}

DeleteResult DeletePlainEntry(const wchar_t* path, EntryKind kind) {
  wchar_t folder[kLongPathCapacity];
  // Cut in a copy, because name below points into the caller's path.
  if (!BoundedCopy(folder, kLongPathCapacity, path) || !PathRemoveFileSpecW(folder)) return DeleteResult::kFailed;
  const wchar_t* name = PathFindFileNameW(path);
  HeldTreeFolder held;
  // The folder is looked up as any path is (a profile's desktop may be a link); only the entry
  // itself must not be one.
  HANDLE opened = CreateFileW(folder, kHoldAccess, kHoldShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Without its folder the entry cannot exist either, so that counts as gone; another error,
    // such as denied access, tells nothing about the entry.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DeleteResult::kGone : DeleteResult::kFailed;
  }
  held.handle = opened;
  DeleteResult result = DeleteEntryIn(held, name, kind);
  ReleaseTreeFolder(&held);
  return result;
}
