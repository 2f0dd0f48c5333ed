#pragma once
// Staging: the payload resources written into a private folder and decoded there.
#include <windows.h>

#include "journal/journal_file.h"
#include "base/path_capacity.h"
#include "base/failure.h"
#include "files/entry_open.h"
#include "files/held_folder.h"
#include "files/private_folder.h"
#include "payload/image_decode.h"

// The staging folder, held open from its creation to its removal (its path, empty until it is
// created and again when it could not be held, and its handle). What the worker copies from it,
// the journal it keeps there and what the removal deletes are opened through the hold.
using StagingFolder = HeldFolder;

// How a staging run ended.
enum StagingResult : int {
  kStaged = 0,
  // The program's own payload is damaged: a container that does not decode, or a decoded file
  // whose digest is not the one the build recorded.
  kStagingPayloadDamaged = 1,
  // No staging folder could be made or held in the temporary folder (missing, not writable, not
  // a folder, or too long for the staged files); the run's tempFolderFailure says what and where.
  kStagingTempFolderUnusable = 2,
  kStagingFailed = 3,  // anything else (a write, a decode step, a digest that could not be taken)
};

// One staging run, owned by whoever staged: the folder (set before its first file, also when
// staging then fails, so that the removal takes what was staged) and how it ended.
struct StagedPayload {
  StagingFolder folder;
  StagingResult result;
  TempFolderFailure tempFolderFailure;  // with kStagingTempFolderUnusable
};

// Every row written and decoded into a new folder of this run's own; the result is kStaged when
// all are, otherwise the kind of the first failure. The row with the largest container is
// decoded in memory (image_decode.h): by started when the caller began that decode earlier,
// otherwise by one begun here; either way it is ended and let go before this returns.
StagedPayload StagePayload(ImageDecode* started = nullptr);

// The "MODULE" resource resourceName, as stored, into <folder>\<fileName>. False, with the code
// of the call that failed (or, when it gave none, the reason in words) in *failure; its path is
// the caller's to name.
bool WriteResourceToFile(const wchar_t* folder, const wchar_t* resourceName, const wchar_t* fileName,
                         Failure* failure);

// The table's files, the backup folder and the undo journal once it is finished, then the run's
// mark once nothing else is left, then the folder, whether staging finished or not; never fails
// outwards. A journal that is not finished stays, with the mark and the folder, for the next run to
// undo; so does the mark of a folder where anything else is left. The folder is let go and its path
// emptied.
void RemoveStagedPayload(StagedPayload* staged);
