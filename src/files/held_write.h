#pragma once
// Writes to the product's own files by their full paths, each reached from the top folder
// (Program Files) down through held folders (files/held_path.h): what is made, replaced, moved
// away or deleted is the entry in the folder the walk held, never one behind a folder or a file
// swapped for a link after the run looked. A link anywhere on the way, or at the entry itself,
// refuses the write with ERROR_REPARSE_POINT_ENCOUNTERED and the link's path; nothing behind it is
// touched.
//
// With an empty top (a caller that has no Program Files folder to walk from) every call works by
// the path, as the platform's calls do.
#include <windows.h>

#include "base/failure.h"

// The folder at path made new. ERROR_ALREADY_EXISTS when anything of that name stands there.
bool CreateFolderBelow(const wchar_t* top, const wchar_t* path, Failure* failure);

// The file at path opened with access (and no sharing) to be written over, or made new when
// there is none. The caller writes from the start and cuts it to what it wrote.
bool OpenForWriteBelow(const wchar_t* top, const wchar_t* path, DWORD access, HANDLE* handle, Failure* failure);

// The plain file at path opened with access and share.
bool OpenFileBelow(const wchar_t* top, const wchar_t* path, DWORD access, DWORD share, HANDLE* handle,
                   Failure* failure);

// The file at path renamed to newPath (a full path on the same volume, a run's own folder).
bool RenameFileBelow(const wchar_t* top, const wchar_t* path, const wchar_t* newPath, Failure* failure);

// The file at path deleted (below top a read-only one too); true when it is gone or was never there.
bool DeleteFileBelow(const wchar_t* top, const wchar_t* path, Failure* failure);
