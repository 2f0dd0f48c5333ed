#pragma once
// The installation never writes through a link or junction: one anywhere from the Program Files
// folder down to a file the installation writes (the vendor folder, the install folder, a
// component folder, an installed file) would send the product's files, or their replacement, to
// wherever it points, over a user's own files. So the whole way is looked at before the first
// write, and the installation stops there when it meets one.
#include <windows.h>

#include "files/entry_open.h"

// The error a step fails with when it meets such a link (ERROR_REPARSE_POINT_ENCOUNTERED).
constexpr DWORD kErrorLinkInTheWay = kErrorReparsePointEncountered;

// True, with the link's full path in link, when one stands in the way to installFolder
// (<Program Files>\<vendor>\<install folder>, checked from Program Files down) or inside it.
// Entries that do not exist yet are no link; a part that cannot be opened is left to the step
// that writes it.
bool FindLinkInInstallPath(const wchar_t* installFolder, wchar_t* link, size_t capacity);
