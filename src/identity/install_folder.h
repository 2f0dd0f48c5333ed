#pragma once
// Where the product is installed on this machine: the one composition of the install folder,
// used by the setup program to install there and by the uninstaller to check an entry against.
#include <windows.h>

#include "base/failure.h"

// This 32-bit program's Program Files folder, the top of every walk down to the product's files.
// False, with the failure named as in ProductInstallFolder.
bool ProgramFilesFolder(wchar_t* folder, size_t capacity, Failure* failure);

// <Program Files>\VELTO\Quillon_Ver.5.1.0, from this 32-bit program's Program Files folder.
// False, with the failure named as the Program Files folder: the folder query's code (an empty
// answer counts as E_FAIL), or ERROR_FILENAME_EXCED_RANGE when the folder does not fit.
bool ProductInstallFolder(wchar_t* folder, size_t capacity, Failure* failure);
