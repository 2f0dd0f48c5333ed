#pragma once
// A folder held open while a run works in it, and what is opened, made or deleted in it relative
// to the held handle.
#include <windows.h>

// The staging folder held open from its creation to its removal, and its parent with it. Neither
// handle shares deletion, so neither folder can be renamed or replaced meanwhile (on Windows
// that also holds every folder above; Wine enforces it only for the folders held themselves).
struct HeldFolder {
  HANDLE folder;
  HANDLE parent;
};

// Opens folder and its parent without delete sharing. False (and nothing held) when either
// cannot be opened, the folder is a link or junction, or its name does not fit; then *error (when
// given) is the code of the call that failed and failedPath (kPathCapacity, when given) its path.
bool HoldFolder(const wchar_t* folder, HeldFolder* held, DWORD* error = nullptr, wchar_t* failedPath = nullptr);

// Opens <held folder>\<relative> (relative may name something one level down) relative to the
// held handle, so that nothing renamed further up can redirect it, and refuses a link or
// junction; INVALID_HANDLE_VALUE otherwise, with the error set.
HANDLE OpenInHeldFolder(const HeldFolder& held, const wchar_t* relative, DWORD access, DWORD share, bool isFolder);

// Creates the new file <held folder>\<relative> the same way; fails when something of that name
// exists.
HANDLE CreateInHeldFolder(const HeldFolder& held, const wchar_t* relative, DWORD access, DWORD share);

// Deletes <held folder>\<relative> through such a handle, read-only or not; a folder only when it
// is empty. True when it is gone or was never there.
bool DeleteInHeldFolder(const HeldFolder& held, const wchar_t* relative, bool isFolder);

// Lets both folders go, then removes folder (the held one, or null for none) when it is empty.
void ReleaseHeldFolder(HeldFolder* held, const wchar_t* folder);
