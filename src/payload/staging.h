#pragma once
// Staging: the payload resources written into a private folder and decoded there.
#include <windows.h>

#include "journal/journal_file.h"
#include "base/path_capacity.h"
#include "files/held_folder.h"
#include "files/private_folder.h"

// The staging folder, written once by StagePayload before its first file (also when staging
// then fails) and only read afterwards: by the worker, the wizard and the removal.
extern wchar_t g_StagingFolder[kPathCapacity];
// The staging folder held open from its creation to its removal; what the worker copies from it
// and what the removal deletes is opened through it.
extern HeldFolder g_StagingHold;


// Set by a StagePayload that failed because the program's own payload is damaged: a container
// that does not decode, or a decoded file whose digest is not the one the build recorded.
extern bool g_PayloadDamaged;

// Set by a StagePayload that failed because no staging folder could be made or held in the
// temporary folder (missing, not writable, not a folder, or too long for the staged files); what
// failed, and where, is in g_TempFolderFailure.
extern bool g_TempFolderUnusable;
extern TempFolderFailure g_TempFolderFailure;

int StagePayload();  // 1 when all rows are written and decoded; 0 at the first failure
int WriteResourceToFile(const wchar_t* resourceName, const wchar_t* fileName);
// The table's files, the backup folder and the undo journal once it is finished, then the folder,
// whether staging finished or not; never fails outwards. A journal that is not finished stays,
// with its folder, for the next run to undo.
void RemoveStagedPayload();
