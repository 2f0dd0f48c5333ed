#pragma once
// Where a chosen log may go, judged by the file it opens rather than by how its name is spelled:
// a log that is the install folder, lies inside it, or is one of the product's files under another
// name (a hard link) would replace an installed file and be put back by a rollback.
#include <windows.h>

// True when the file or folder open as handle is the install folder, lies inside it, or is one of
// the product's installed files; also true when that cannot be told (no final path). The install
// folder is compared by its final path and by its volume and file identity, so that "\\?\", 8.3
// names, another drive letter for the same folder, links and Wine's Z: all count as inside.
bool HandleInInstallFolder(HANDLE handle);

// The same judgement for a path before anything is written: the file when it exists, else the
// folder it would be created in (which counts when it is the install folder itself). A relative
// path is taken from the current folder. True as well when the path cannot be made full; false
// when neither the file nor its folder exists (the log then cannot be created anyway).
bool LogTargetInInstallFolder(const wchar_t* path);
