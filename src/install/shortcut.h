#pragma once
// Shell shortcuts to the installed main application.
#include <windows.h>

// <special folder>\<product title>.lnk; false when the folder query fails (*result, when given,
// holds its failure; an empty answer counts as E_FAIL) or the path does not fit (*result S_OK).
bool ComposeShortcutPath(int csidl, wchar_t* path, size_t capacity, HRESULT* result = nullptr);

// Saves a shortcut at shortcutPath that starts targetPath. 1 when the file was saved, else 0.
int CreateShortcut(const wchar_t* shortcutPath, const wchar_t* targetPath);

// The HRESULT of the shell call that failed the last CreateShortcut that returned 0.
HRESULT LastShortcutResult();
