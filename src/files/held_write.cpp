#include "files/held_write.h"

#include "files/entry_open.h"
#include "files/held_path.h"

namespace {

constexpr DWORD kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The folder holding path's entry held. False with the failure when it cannot be: a level that is
// a link is named with the link's code, a missing one with the platform's.
bool HoldParent(const wchar_t* top, const wchar_t* path, HeldPath* held, Failure* failure) {
  EntryFound found = EntryFound::kAbsent;
  if (!HoldPathParent(top, path, kLevelShare, held, &found, failure)) return false;
  if (found == EntryFound::kAbsent) return Fail(failure, failure->path, ERROR_PATH_NOT_FOUND);
  return found == EntryFound::kPlain;  // a link: the failure names it already
}

// What a by-path caller would do: a top that is empty, or a path that is not below it.
bool ByPath(const wchar_t* top, const wchar_t* path) { return top[0] == L'\0' || !IsBelowFolder(top, path); }

// An open of the entry itself whose answer is not the plain entry: named as a failure.
bool NotPlain(EntryFound found, Failure* failure) {
  if (found == EntryFound::kLink) return Fail(failure, failure->path, kErrorReparsePointEncountered);
  return false;  // absent: the failure carries the platform's code
}

}  // namespace

bool CreateFolderBelow(const wchar_t* top, const wchar_t* path, Failure* failure) {
  if (ByPath(top, path)) return CreateDirectoryW(path, nullptr) || Fail(failure, path, GetLastError());
  HeldPath held;
  if (!HoldParent(top, path, &held, failure)) return false;
  const bool made = CreateFolderInHeldFolder(HeldParentOf(held), held.leaf, failure);
  ReleaseHeldPath(&held);
  return made;
}

bool OpenForWriteBelow(const wchar_t* top, const wchar_t* path, DWORD access, HANDLE* handle, Failure* failure) {
  *handle = INVALID_HANDLE_VALUE;
  if (ByPath(top, path)) {
    *handle = CreateFileW(path, access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return *handle != INVALID_HANDLE_VALUE || Fail(failure, path, GetLastError());
  }
  HeldPath held;
  if (!HoldParent(top, path, &held, failure)) return false;
  const HeldFolder& parent = HeldParentOf(held);
  EntryFound found = EntryFound::kAbsent;
  bool opened = OpenEntry(parent, held.leaf, EntryKind::kFile, access, 0, handle, &found, failure);
  if (opened && found == EntryFound::kAbsent) {
    opened = CreateInHeldFolder(parent, held.leaf, access, 0, handle, failure);
  } else if (opened && found != EntryFound::kPlain) {
    opened = NotPlain(found, failure);
  }
  ReleaseHeldPath(&held);
  return opened;
}

bool OpenFileBelow(const wchar_t* top, const wchar_t* path, DWORD access, DWORD share, HANDLE* handle,
                   Failure* failure) {
  *handle = INVALID_HANDLE_VALUE;
  if (ByPath(top, path)) {
    *handle = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    return *handle != INVALID_HANDLE_VALUE || Fail(failure, path, GetLastError());
  }
  HeldPath held;
  if (!HoldParent(top, path, &held, failure)) return false;
  EntryFound found = EntryFound::kAbsent;
  bool opened = OpenEntry(HeldParentOf(held), held.leaf, EntryKind::kFile, access, share, handle, &found, failure);
  if (opened && found != EntryFound::kPlain) opened = NotPlain(found, failure);
  ReleaseHeldPath(&held);
  return opened;
}

bool RenameFileBelow(const wchar_t* top, const wchar_t* path, const wchar_t* newPath, Failure* failure) {
  if (ByPath(top, path)) return MoveFileExW(path, newPath, 0) || Fail(failure, path, GetLastError());
  HeldPath held;
  if (!HoldParent(top, path, &held, failure)) return false;
  EntryFound found = EntryFound::kAbsent;
  bool renamed = RenameEntry(HeldParentOf(held), held.leaf, newPath, &found, failure);
  if (renamed && found != EntryFound::kPlain) renamed = NotPlain(found, failure);
  ReleaseHeldPath(&held);
  return renamed;
}

bool DeleteFileBelow(const wchar_t* top, const wchar_t* path, Failure* failure) {
  if (ByPath(top, path)) {
    if (DeleteFileW(path)) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || Fail(failure, path, error);
  }
  HeldPath held;
  if (!HoldParent(top, path, &held, failure)) return false;
  EntryFound found = EntryFound::kAbsent;
  bool deleted = DeleteEntry(HeldParentOf(held), held.leaf, EntryKind::kFile, 0, &found, failure);
  if (deleted && found == EntryFound::kLink) deleted = NotPlain(found, failure);
  ReleaseHeldPath(&held);
  return deleted;
}
