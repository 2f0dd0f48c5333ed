#pragma once
// The platform's native open, for the one thing the documented calls cannot do: open a name
// relative to the handle of the folder that holds it (as openat is), so that no name above the
// folder is looked up again and nothing renamed or put in place further up can redirect it.
#include <windows.h>

inline constexpr ULONG kNativeOpenExisting = 1;       // FILE_OPEN: only what exists
inline constexpr ULONG kNativeCreateNew = 2;          // FILE_CREATE: only what does not
inline constexpr ULONG kNativeFolderOnly = 0x00000001;  // FILE_DIRECTORY_FILE
inline constexpr ULONG kNativeFileOnly = 0x00000040;    // FILE_NON_DIRECTORY_FILE

// <folder>\relative (its first length characters; ".." is no name here), never through a
// reparse point at its last component, opened for synchronous use into *handle. disposition is
// one of the two above; kindOptions 0 or one of the two kinds. ERROR_SUCCESS, or the Windows code
// of the open's failure, which the caller names with its path (files/entry_open.h).
DWORD NativeOpenRelative(HANDLE folder, const wchar_t* relative, size_t length, DWORD access, DWORD share,
                         ULONG disposition, ULONG kindOptions, HANDLE* handle);
