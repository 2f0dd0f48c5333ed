#include "plain_entry.h"

#include "common/bounded.h"

namespace {

constexpr size_t kLongPathCapacity = 1024;

bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The DOS path the handle names, without the "\\?\" the query puts before it.
bool HandlePath(HANDLE handle, wchar_t* path, size_t capacity) {
  wchar_t raw[kLongPathCapacity];
  DWORD length = GetFinalPathNameByHandleW(handle, raw, kLongPathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kLongPathCapacity) return false;
  const wchar_t* shown = raw;
  if (wcsncmp(raw, L"\\\\?\\UNC\\", 8) == 0) return BoundedFormat(path, capacity, L"\\\\%s", raw + 8);
  if (wcsncmp(raw, L"\\\\?\\", 4) == 0) shown = raw + 4;
  return BoundedCopy(path, capacity, shown);
}

// The long form of a full path; the path itself when it cannot be had.
bool LongForm(const wchar_t* path, wchar_t* out, size_t capacity) {
  DWORD length = GetLongPathNameW(path, out, static_cast<DWORD>(capacity));
  return (length != 0 && length < capacity) || BoundedCopy(out, capacity, path);
}

// The path a folder really is, whatever links lead to it.
bool FolderFinalPath(const wchar_t* folder, wchar_t* out, size_t capacity) {
  HANDLE handle = CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool ok = HandlePath(handle, out, capacity);
  CloseHandle(handle);
  return ok;
}

// True when the handle is the entry named in its folder, not what a link of that name led to.
// Links above the entry are the folders' own concern: each folder of the tree is checked in turn.
bool NamesEntry(HANDLE handle, const wchar_t* path) {
  wchar_t opened[kLongPathCapacity];
  wchar_t asked[kLongPathCapacity];
  wchar_t expected[kLongPathCapacity];
  if (!HandlePath(handle, opened, kLongPathCapacity) || !LongForm(path, asked, kLongPathCapacity)) return false;
  const wchar_t* name = wcsrchr(asked, L'\\');
  if (!name || name[1] == L'\0') return false;
  wchar_t parent[kLongPathCapacity];
  const size_t parentLength = static_cast<size_t>(name - asked);
  if (FAILED(StringCchCopyNW(parent, kLongPathCapacity, asked, parentLength))) return false;
  if (parentLength == 2 && parent[1] == L':') BoundedAppend(parent, kLongPathCapacity, L"\\");  // a drive's root
  if (!FolderFinalPath(parent, expected, kLongPathCapacity)) return false;
  const size_t expectedLength = wcslen(expected);
  if (expectedLength > 0 && expected[expectedLength - 1] == L'\\') expected[expectedLength - 1] = L'\0';
  if (!BoundedAppend(expected, kLongPathCapacity, name)) return false;
  return CompareStringOrdinal(opened, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

EntryState Fail(DWORD error) {
  SetLastError(error);
  return EntryState::kFailed;
}

}  // namespace

EntryState OpenPlainEntry(const wchar_t* path, EntryKind kind, DWORD access, DWORD share, HANDLE* handle) {
  *handle = INVALID_HANDLE_VALUE;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return IsAbsent(GetLastError()) ? EntryState::kAbsent : EntryState::kFailed;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryState::kLink;

  HANDLE opened = CreateFileW(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return IsAbsent(GetLastError()) ? EntryState::kAbsent : EntryState::kFailed;
  }
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)) {
    DWORD error = GetLastError();
    CloseHandle(opened);
    return Fail(error);
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !NamesEntry(opened, path)) {
    CloseHandle(opened);
    return EntryState::kLink;
  }
  const bool isFolder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isFolder != (kind == EntryKind::kFolder)) {
    CloseHandle(opened);
    return Fail(isFolder ? ERROR_DIRECTORY : ERROR_FILE_EXISTS);  // not what the tree has there
  }
  *handle = opened;
  return EntryState::kPlain;
}

DeleteResult DeletePlainEntry(const wchar_t* path, EntryKind kind) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  switch (OpenPlainEntry(path, kind, DELETE | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle)) {
    case EntryState::kAbsent:
      return DeleteResult::kGone;
    case EntryState::kLink:
      return DeleteResult::kLink;
    case EntryState::kFailed:
      return DeleteResult::kFailed;
    case EntryState::kPlain:
      break;
  }
  // The user may have made the file read-only, which would refuse the deletion.
  FILE_BASIC_INFO basic = {};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  bool deleted = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (deleted) return DeleteResult::kGone;
  SetLastError(error);
  return error == ERROR_DIR_NOT_EMPTY ? DeleteResult::kNotEmpty : DeleteResult::kFailed;
}

EntryState OpenHeldTreeFolder(const wchar_t* path, HeldTreeFolder* held) {
  return OpenPlainEntry(path, EntryKind::kFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &held->handle);
}

void ReleaseTreeFolder(HeldTreeFolder* held) {
  if (held->handle != INVALID_HANDLE_VALUE) CloseHandle(held->handle);
  held->handle = INVALID_HANDLE_VALUE;
}
