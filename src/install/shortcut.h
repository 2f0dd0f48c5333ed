#pragma once
// Shell shortcuts to the installed main application.
#include <windows.h>

// <special folder>\<product title>.lnk; false when the folder query fails or the path does not fit.
bool ComposeShortcutPath(int csidl, wchar_t* path, size_t capacity);

// Saves a shortcut at shortcutPath that starts targetPath. 1 when the file was saved, else 0.
int CreateShortcut(const wchar_t* shortcutPath, const wchar_t* targetPath);
