#include "files/entry_open.h"

#include "base/bounded.h"
#include "files/native_open.h"

namespace {

constexpr DWORD kFinalPathCapacity = 1024;
constexpr size_t kNameCapacity = 256;

bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

EntryState Fail(DWORD error) {
  SetLastError(error);
  return EntryState::kFailed;
}

// The path a handle really names, "\\?\" and all, without a trailing separator.
bool FinalPathOf(HANDLE handle, wchar_t* path, DWORD capacity) {
  DWORD length = GetFinalPathNameByHandleW(handle, path, capacity, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= capacity) return false;
  if (length > 0 && path[length - 1] == L'\\') path[length - 1] = L'\0';
  return true;
}

// True when entry is <folder>\name itself, not what a link of that name led to.
bool NamesEntryOf(HANDLE folder, const wchar_t* name, HANDLE entry) {
  wchar_t expected[kFinalPathCapacity];
  wchar_t actual[kFinalPathCapacity];
  return FinalPathOf(folder, expected, kFinalPathCapacity) && BoundedAppend(expected, kFinalPathCapacity, L"\\") &&
         BoundedAppend(expected, kFinalPathCapacity, name) && FinalPathOf(entry, actual, kFinalPathCapacity) &&
         CompareStringOrdinal(actual, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// The attributes of an open handle; kFailed with the error when they cannot be read.
bool ReadAttributes(HANDLE handle, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  *attributes = tag.FileAttributes;
  return true;
}

// The kind and link checks shared by both opens: the handle is kept only for a plain entry.
EntryState CheckOpened(HANDLE opened, EntryKind kind, HANDLE folder, const wchar_t* name, HANDLE* handle) {
  DWORD attributes = 0;
  if (!ReadAttributes(opened, &attributes)) {
    DWORD error = GetLastError();
    CloseHandle(opened);
    return Fail(error);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || (folder && !NamesEntryOf(folder, name, opened))) {
    CloseHandle(opened);
    return EntryState::kLink;
  }
  const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (kind != EntryKind::kEither && isFolder != (kind == EntryKind::kFolder)) {
    CloseHandle(opened);
    return Fail(isFolder ? ERROR_DIRECTORY : ERROR_FILE_EXISTS);  // not what the tree has there
  }
  *handle = opened;
  return EntryState::kPlain;
}

}  // namespace

EntryState OpenFolderByPath(const wchar_t* path, DWORD access, DWORD share, HANDLE* handle) {
  *handle = INVALID_HANDLE_VALUE;
  HANDLE opened = CreateFileW(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return IsAbsent(GetLastError()) ? EntryState::kAbsent : EntryState::kFailed;
  return CheckOpened(opened, EntryKind::kFolder, nullptr, nullptr, handle);
}

EntryState OpenEntryAt(HANDLE folder, const wchar_t* name, EntryKind kind, DWORD access, DWORD share,
                       HANDLE* handle) {
  *handle = INVALID_HANDLE_VALUE;
  size_t length = 0;
  if (folder == INVALID_HANDLE_VALUE || FAILED(StringCchLengthW(name, kNameCapacity, &length)) || length == 0 ||
      wcspbrk(name, L"\\/") != nullptr || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) {
    return Fail(ERROR_INVALID_NAME);
  }
  // No file-or-folder option: a link of the other kind is still named as a link.
  HANDLE opened = NativeOpenRelative(folder, name, length, access | FILE_READ_ATTRIBUTES, share, kNativeOpenExisting, 0);
  if (opened == INVALID_HANDLE_VALUE) {
    return IsAbsent(GetLastError()) ? EntryState::kAbsent : EntryState::kFailed;
  }
  return CheckOpened(opened, kind, folder, name, handle);
}

EntryState DeleteEntryAt(HANDLE folder, const wchar_t* name, EntryKind kind) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  EntryState state = OpenEntryAt(folder, name, kind, DELETE | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle);
  if (state != EntryState::kPlain) return state;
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
  if (deleted) return EntryState::kAbsent;
  return Fail(error);
}

EntryState RenameEntryAt(HANDLE folder, const wchar_t* name, const wchar_t* newPath) {
  size_t length = 0;
  if (FAILED(StringCchLengthW(newPath, kFinalPathCapacity, &length))) return Fail(ERROR_FILENAME_EXCED_RANGE);
  HANDLE handle = INVALID_HANDLE_VALUE;
  EntryState state = OpenEntryAt(folder, name, EntryKind::kFile, DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle);
  if (state != EntryState::kPlain) return state;
  // FILE_RENAME_INFO ends in the new name's first character; the rest follows it.
  alignas(FILE_RENAME_INFO) BYTE buffer[sizeof(FILE_RENAME_INFO) + kFinalPathCapacity * sizeof(wchar_t)] = {};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  CopyMemory(rename->FileName, newPath, length * sizeof(wchar_t));
  bool renamed = SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                            static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t))) != 0;
  DWORD error = GetLastError();
  CloseHandle(handle);
  if (renamed) return EntryState::kPlain;
  return Fail(error);
}
