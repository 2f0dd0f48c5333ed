#pragma once
// Where the product is installed on this machine: the one composition of the install folder,
// used by the setup program to install there and by the uninstaller to check an entry against.
#include <windows.h>

// <Program Files>\VELTO\Quillon_Ver.5.1.0, from this 32-bit program's Program Files folder.
// S_OK; the folder query's failure (an empty answer counts as E_FAIL); or
// HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE) when the folder does not fit.
HRESULT ProductInstallFolder(wchar_t* folder, size_t capacity);
