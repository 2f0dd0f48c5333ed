#pragma once
// What killed runs left in the temporary folder, undone and removed by the next run.
//
// Called by the setup program and by the uninstaller's first process once they hold the
// installation mutex and before they change anything: the mutex says that no other run is alive,
// so every staging folder and working folder found belongs to a run that is dead, unless its mark
// names a process that still runs (one that has not yet taken the mutex): that one stays. A folder
// is ours by its mark (files/run_mark.h), whatever its name; a folder of the names the released
// programs used, which carry no mark, only when what is in it is ours (the journal's header, or
// our uninstaller). Everything else in the temporary folder is left alone. A folder whose
// undo journal is not finished is undone exactly as a failed run undoes its own (logged); then,
// as with a finished or journal-less folder, everything in it goes and the folder with it. What
// cannot be removed now is named in the log and left for the next run; an uninstaller's working
// folder that cannot go now (its program still running) is also scheduled for removal at the
// next restart. A folder that is a link is never touched, and nothing outside the folders found
// is deleted: everything in one is opened relative to the held folder.
#include <windows.h>

// Looks at every folder of the temporary folder. The released programs' names are this program's
// stem, the setup program's and that of the uninstaller (uninstallerFileName, "Uninst.exe"), each
// also with "." and eight hex digits.
//
// A killed run that made this program's own running file (an installed uninstaller started in the
// folder of an installation that was killed) is undone but for that file, which cannot be deleted
// while it runs: it, and the folders that run made for it, are deleted at the next restart. True
// when that happened; the caller then knows that nothing else of that run is left.
bool RecoverDeadRuns(const wchar_t* uninstallerFileName);

// Whether name is stem itself or stem, ".", and eight hex digits (any case).
bool IsRunFolderName(const wchar_t* name, const wchar_t* stem);
