#pragma once
// The platform's list of renames and deletions it performs at the next restart
// (PendingFileRenameOperations under the session manager's key), as far as it concerns our own
// files: a held file replaced by the new one written beside it, and our operations taken back
// when they have become moot.
#include <windows.h>

#include "base/failure.h"

// The name of our own, in the same folder, that the new file of a held one is written under
// until the restart puts it in place: "<path><kReplacementSuffix>".
constexpr wchar_t kReplacementSuffix[] = L".new-at-restart";

// path followed by kReplacementSuffix. False when it does not fit.
bool ReplacementPathFor(const wchar_t* path, wchar_t* replacement, size_t capacity);

// Schedules replacement to take the place of target at the next restart. False, with the failure
// naming target, when the platform refuses.
bool ScheduleReplacementAtRestart(const wchar_t* replacement, const wchar_t* target, Failure* failure);

// The file or empty folder at path deleted at the next restart. False when it cannot be scheduled.
bool ScheduleRemovalAtRestart(const wchar_t* path);

// Takes back every pending operation whose source is path (any case). How many were taken back;
// the list is left as it was when it cannot be read or written.
int ForgetRestartOperationsOf(const wchar_t* path);

// Whether an operation whose source is path is pending.
bool RestartOperationPending(const wchar_t* path);

// Our operations that later runs made moot taken back: each whose source is gone and lies in the
// product's install folder (or is the vendor folder above it), or in a folder of the temporary
// folder named as our runs name theirs (this program's stem, the setup program's and that of
// uninstallerFileName, alone or with "." and eight hex digits) that is gone or carries our run
// mark. Another program's operations stay exactly as they were; the list is read once, filtered
// and written once. How many were taken back.
int ForgetMootRestartOperations(const wchar_t* uninstallerFileName);

// The deletions of ours at the next restart that lie in the product's folders (the install folder
// and what is in it, the vendor folder itself) taken back, as a removal left them for files that
// were held: an installation that succeeded calls it, so that the tree it put there stands after
// the restart. Replacements stay. How many were taken back.
int ForgetProductDeletionsAtRestart();
