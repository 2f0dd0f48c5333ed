/*
 * Opens, creates, deletes and renames entries by a name relative to an already open folder handle,
 * and reports a link found there instead of using it. The relative opens meet in OpenRelative,
 * which checks the name, opens through NativeOpenRelative and lets CheckOpened decide whether the
 * handle may be kept. A return of true means only that the look was answered; the caller must
 * still read the EntryFound value, because a handle exists for kPlain alone. A HeldFolder is
 * filled by one of the two Hold functions first, used as the base for the other calls, and ended
 * with ReleaseHeldFolder. Deleting and renaming act on the checked handle, not on the name again.
 */
#include "files/entry_open.h"

#include <shlwapi.h>
#include <wchar.h>

#include "base/bounded.h"
#include "files/native_open.h"

namespace {

// Counts the terminator, so a relative name may have at most 255 characters.
constexpr size_t kRelativeCapacity = 256;

// Covers both a missing last name and a missing folder on the way to it.
bool IsAbsent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// <folder's path>\relative, as a failure names it (cut when longer: it only names it).
void NameIn(const HeldFolder& folder, const wchar_t* relative, wchar_t* path) {
  JoinPath(path, kLongPathCapacity, folder.path, relative);
}

// A failure of something in folder, named by its path there.
bool FailIn(const HeldFolder& folder, const wchar_t* relative, DWORD error, Failure* failure) {
  // The error comes in as a value, so building the path here cannot disturb the code the caller
  // read from GetLastError.
  wchar_t path[kLongPathCapacity];
  NameIn(folder, relative, path);
  return Fail(failure, path, error);
}

// An answer other than the entry itself: the failure value says it too.
bool Answer(EntryFound answer, const wchar_t* path, DWORD error, EntryFound* found, Failure* failure) {
  *found = answer;
  // The result of Fail is dropped on purpose: the failure value is filled, yet the look itself
  // worked and true is returned.
  Fail(failure, path, error);
  return true;
}

// One name, or names one below the other, each a real one: never empty, ".", ".." or with "/".
bool ValidRelative(const wchar_t* relative, size_t* length) {
  // The length found here is handed on to the native open, which takes the name with its length.
  if (FAILED(StringCchLengthW(relative, kRelativeCapacity, length)) || *length == 0) return false;
  if (wcschr(relative, L'/') != nullptr) return false;
  const wchar_t* part = relative;
  for (;;) {
    // Walks the parts between backslashes. "backup\3" gives "backup" and "3" and passes; "a\"
    // gives "a" and then an empty part, and is refused, as are "\a" and "a\\b". A name such as
    // "..." is not one of the special ones and passes.
    const wchar_t* end = wcschr(part, L'\\');
    const size_t partLength = end ? static_cast<size_t>(end - part) : wcslen(part);
    if (partLength == 0 || (partLength == 1 && part[0] == L'.') ||
        (partLength == 2 && part[0] == L'.' && part[1] == L'.')) {
      return false;
    }
    if (!end) return true;
    part = end + 1;
  }
}

// The path a handle really names, "\\?\" and all, without a trailing separator.
bool FinalPathOf(HANDLE handle, wchar_t* path, size_t capacity) {
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed. A length equal to or above the capacity therefore means that path holds no usable
  // result.
  DWORD length = GetFinalPathNameByHandleW(handle, path, static_cast<DWORD>(capacity), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= capacity) return false;
  // A drive's root ends in a backslash. Cutting it lets NamesEntryOf append its own separator
  // without doubling it.
  if (path[length - 1] == L'\\') path[length - 1] = L'\0';
  return true;
}

// True when entry is <folder>\relative itself, not what a link of that name (or on the way to it)
// led to.
bool NamesEntryOf(HANDLE folder, const wchar_t* relative, HANDLE entry) {
  wchar_t expected[kLongPathCapacity];
  wchar_t actual[kLongPathCapacity];
  // With the folder at \\?\C:\Data and relative "backup\3", the entry must report
  // \\?\C:\Data\backup\3, in any letter case. If "backup" led to D:\x, the entry would report
  // \\?\D:\x\3 and be refused. A path that cannot be obtained or does not fit also gives false,
  // which CheckOpened then answers as a link.
  return FinalPathOf(folder, expected, kLongPathCapacity) && BoundedAppend(expected, kLongPathCapacity, L"\\") &&
         BoundedAppend(expected, kLongPathCapacity, relative) && FinalPathOf(entry, actual, kLongPathCapacity) &&
         CompareStringOrdinal(actual, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// The checks every open shares, named by path: no reparse point, (for an entry of a held folder)
// the very entry of that name, and of kind. The handle is kept only for a plain entry.
bool CheckOpened(HANDLE opened, HANDLE folder, const wchar_t* relative, EntryKind kind, const wchar_t* path,
                 HANDLE* handle, EntryFound* found, Failure* failure) {
  // From here on this function owns opened: each way out either closes it or passes it to the
  // caller through handle.
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)) {
    // The error is read before CloseHandle, which could replace it.
    Fail(failure, path, GetLastError());
    CloseHandle(opened);
    return false;
  }
  // The link test comes before the kind test, so a link is answered as kLink whatever kind was
  // asked for. Without a folder, as from HoldFolderByPath, only the attribute is tested, since the
  // path above may legitimately run through links.
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || (folder && !NamesEntryOf(folder, relative, opened))) {
    CloseHandle(opened);
    return Answer(EntryFound::kLink, path, kErrorReparsePointEncountered, found, failure);
  }
  const bool isFolder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A wrong kind is a failure, not an answer: a folder where a file was wanted gives
  // ERROR_DIRECTORY, a file where a folder was wanted gives ERROR_FILE_EXISTS.
  if (kind != EntryKind::kEither && isFolder != (kind == EntryKind::kFolder)) {
    CloseHandle(opened);
    return Fail(failure, path, isFolder ? ERROR_DIRECTORY : ERROR_FILE_EXISTS);  // not what is wanted there
  }
  *handle = opened;
  *found = EntryFound::kPlain;
  return true;
}

// What a new entry is made as: a folder only when one is asked for, else a file.
ULONG CreateOptions(ULONG disposition, EntryKind kind) {
  if (disposition != kNativeCreateNew) return 0;
  return kind == EntryKind::kFolder ? kNativeFolderOnly : kNativeFileOnly;
}

// The one relative open: disposition open-existing or create-new.
bool OpenRelative(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD access, DWORD share,
                  ULONG disposition, HANDLE* handle, EntryFound* found, Failure* failure) {
  *handle = INVALID_HANDLE_VALUE;
  wchar_t path[kLongPathCapacity];
  // Built before the checks below, so that even a refused name can be named in the failure.
  NameIn(folder, relative, path);
  size_t length = 0;
  if (!ValidRelative(relative, &length)) return Fail(failure, path, ERROR_INVALID_NAME);
  if (folder.handle == INVALID_HANDLE_VALUE) return Fail(failure, path, ERROR_INVALID_HANDLE);
  // No file-or-folder option when opening: a link of the other kind is still named as a link.
  HANDLE opened = INVALID_HANDLE_VALUE;
  // FILE_READ_ATTRIBUTES is added to whatever the caller asks for because CheckOpened queries the
  // attributes through this handle.
  const DWORD error = NativeOpenRelative(folder.handle, relative, length, access | FILE_READ_ATTRIBUTES, share,
                                         disposition, CreateOptions(disposition, kind), &opened);
  if (error != ERROR_SUCCESS) {
    // Only when opening is a missing name an answer. When creating, the same codes mean that the
    // place for the new entry is missing, which is a failure.
    if (IsAbsent(error) && disposition == kNativeOpenExisting) {
      return Answer(EntryFound::kAbsent, path, error, found, failure);
    }
    return Fail(failure, path, error);
  }
  // A newly created entry goes through the same checks as an opened one.
  return CheckOpened(opened, folder.handle, relative, kind, path, handle, found, failure);
}

}  // namespace

bool HoldFolderByPath(const wchar_t* path, DWORD access, DWORD share, bool followLink, HeldFolder* held,
                      EntryFound* found, Failure* failure) {
  // Both handles are made invalid first, so ReleaseHeldFolder can be called after any failure
  // below.
  held->handle = held->parent = INVALID_HANDLE_VALUE;
  if (!BoundedCopy(held->path, path)) return Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself, so that CheckOpened can see its attribute.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const DWORD extra = followLink ? 0 : FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  HANDLE opened = CreateFileW(path, access | extra, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (IsAbsent(error)) return Answer(EntryFound::kAbsent, path, error, found, failure);
    return Fail(failure, path, error);
  }
  // A followed link is wanted here, so CheckOpened, which would refuse it, is passed over and the
  // handle kept as it is.
  if (followLink) {
    held->handle = opened;
    *found = EntryFound::kPlain;
    return true;
  }
  return CheckOpened(opened, nullptr, nullptr, EntryKind::kFolder, path, &held->handle, found, failure);
}

bool HoldFolderIn(const HeldFolder& parent, const wchar_t* name, DWORD access, DWORD share, HeldFolder* held,
                  EntryFound* found, Failure* failure) {
  // This runs before parent is used, so held must not be the same object as parent: its handle
  // would be lost here.
  held->handle = held->parent = INVALID_HANDLE_VALUE;
  if (!JoinPath(held->path, parent.path, name)) return Fail(failure, held->path, ERROR_FILENAME_EXCED_RANGE);
  // OpenRelative accepts several names in a row; this function takes one, so that each level of a
  // walk is held by its own handle.
  if (wcschr(name, L'\\') != nullptr) return Fail(failure, held->path, ERROR_INVALID_NAME);
  return OpenRelative(parent, name, EntryKind::kFolder, access, share, kNativeOpenExisting, &held->handle, found,
                      failure);
}

void ReleaseHeldFolder(HeldFolder* held, bool removeWhenEmpty) {
  // Remembered before the handles are reset. A second call, or one for a folder that was never
  // held, closes and removes nothing.
  const bool wasHeld = held->handle != INVALID_HANDLE_VALUE;
  if (wasHeld) CloseHandle(held->handle);
  if (held->parent != INVALID_HANDLE_VALUE) CloseHandle(held->parent);
  held->handle = held->parent = INVALID_HANDLE_VALUE;
  // Comes after the handles are closed, since an open handle that does not share deletion would
  // refuse the removal. RemoveDirectoryW takes only an empty folder, so one with content stays,
  // and the result is ignored.
  if (wasHeld && removeWhenEmpty) RemoveDirectoryW(held->path);
}

bool OpenEntry(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD access, DWORD share,
               HANDLE* handle, EntryFound* found, Failure* failure) {
  return OpenRelative(folder, relative, kind, access, share, kNativeOpenExisting, handle, found, failure);
}

bool OpenInHeldFolder(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD access, DWORD share,
                      HANDLE* handle, Failure* failure) {
  EntryFound found = EntryFound::kAbsent;
  if (!OpenEntry(folder, relative, kind, access, share, handle, &found, failure)) return false;
  // Replaces the reparse code that Answer stored. For an absent entry the not-found code is
  // already in place.
  if (found == EntryFound::kLink) failure->error = ERROR_ACCESS_DENIED;
  return found == EntryFound::kPlain;
}

bool CreateInHeldFolder(const HeldFolder& folder, const wchar_t* relative, DWORD access, DWORD share, HANDLE* handle,
                        Failure* failure) {
  EntryFound found = EntryFound::kAbsent;
  if (!OpenRelative(folder, relative, EntryKind::kFile, access, share, kNativeCreateNew, handle, &found, failure)) {
    return false;
  }
  // Creating never answers kAbsent, so a link is the one answer that needs its code changed.
  if (found == EntryFound::kLink) failure->error = ERROR_ACCESS_DENIED;
  return found == EntryFound::kPlain;
}

bool CreateFolderInHeldFolder(const HeldFolder& folder, const wchar_t* name, Failure* failure) {
  if (wcschr(name, L'\\') != nullptr) return FailIn(folder, name, ERROR_INVALID_NAME, failure);
  EntryFound found = EntryFound::kAbsent;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!OpenRelative(folder, name, EntryKind::kFolder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    kNativeCreateNew, &handle, &found, failure)) {
    return false;
  }
  if (found != EntryFound::kPlain) return Fail(failure, failure->path, ERROR_ACCESS_DENIED);
  // The handle served only for the checks. The new folder is not held afterwards; a caller that
  // works in it must hold it separately.
  CloseHandle(handle);
  return true;
}

bool SetEntryAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic = {};
  // The current values are read first because the set call below writes the whole structure; the
  // times go back as they were.
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  basic.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY);
  // A zero in FileAttributes means "leave unchanged", so clearing everything needs
  // FILE_ATTRIBUTE_NORMAL. Passing only FILE_ATTRIBUTE_DIRECTORY, for instance, ends up here.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool DeleteEntry(const HeldFolder& folder, const wchar_t* relative, EntryKind kind, DWORD share, EntryFound* found,
                 Failure* failure) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!OpenEntry(folder, relative, kind, DELETE | FILE_WRITE_ATTRIBUTES, share, &handle, found, failure)) return false;
  // A link or an absent entry comes without a handle, so there is nothing to delete or close.
  if (*found != EntryFound::kPlain) return true;
  // The user may have made the file read-only, which would refuse the deletion.
  FILE_BASIC_INFO basic = {};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // The result is not tested: if the attribute stays, the deletion below fails and supplies the
    // error.
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  // This only marks the entry; it goes when its last handle is closed, which is why kAbsent is set
  // after CloseHandle.
  FILE_DISPOSITION_INFO disposition = {TRUE};
  const bool deleted = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!deleted) return FailIn(folder, relative, error, failure);
  *found = EntryFound::kAbsent;
  return true;
}

bool DeleteInHeldFolder(const HeldFolder& folder, const wchar_t* relative, EntryKind kind) {
  EntryFound found = EntryFound::kAbsent;
  Failure failure;  // what is left stays for the next run, which tries again
  // DeleteEntry also returns true for a link it left in place, so the answer must be tested as
  // well.
  return DeleteEntry(folder, relative, kind, 0, &found, &failure) && found == EntryFound::kAbsent;
}

bool DeleteEntryByPath(const wchar_t* path, EntryKind kind, EntryFound* found, Failure* failure) {
  wchar_t folderPath[kLongPathCapacity];
  // "C:\a\b.lnk" becomes "C:\a". A path from which nothing can be removed has no folder to hold
  // and is refused.
  if (!BoundedCopy(folderPath, path) || !PathRemoveFileSpecW(folderPath)) {
    return Fail(failure, path, ERROR_INVALID_NAME);
  }
  // Listing and traversal only: a handle with delete access would keep Wine from listing it.
  HeldFolder folder;
  if (!HoldFolderByPath(folderPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, true,
                        &folder, found, failure)) {
    return false;
  }
  // When the folder itself is not there, its kAbsent stands as the answer for the entry and no
  // deletion is tried.
  const bool answered = *found != EntryFound::kPlain ||
                        DeleteEntry(folder, PathFindFileNameW(path), kind,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, found, failure);
  ReleaseHeldFolder(&folder, false);
  return answered;
}

bool RenameEntry(const HeldFolder& folder, const wchar_t* relative, const wchar_t* newPath, EntryFound* found,
                 Failure* failure) {
  size_t length = 0;
  if (FAILED(StringCchLengthW(newPath, kLongPathCapacity, &length))) {
    return FailIn(folder, relative, ERROR_FILENAME_EXCED_RANGE, failure);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!OpenEntry(folder, relative, EntryKind::kFile, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 &handle, found, failure)) {
    return false;
  }
  // True here means answered, not renamed: the caller has to look for kPlain.
  if (*found != EntryFound::kPlain) return true;
  // FILE_RENAME_INFO ends in the new name's first character; the rest follows it.
  alignas(FILE_RENAME_INFO) BYTE buffer[sizeof(FILE_RENAME_INFO) + kLongPathCapacity * sizeof(wchar_t)] = {};
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  // An existing file at newPath is not replaced; the rename fails instead.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  // Counted in bytes and without the terminator: "C:\a.txt" has 8 characters, so 16 is stored.
  rename->FileNameLength = static_cast<DWORD>(length * sizeof(wchar_t));
  CopyMemory(rename->FileName, newPath, length * sizeof(wchar_t));
  const bool renamed = SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                                  static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + length * sizeof(wchar_t))) != 0;
  // Kept before CloseHandle can change it; it has a meaning only when the rename failed.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!renamed) return FailIn(folder, relative, error, failure);
  return true;
}
