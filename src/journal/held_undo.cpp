#include "journal/held_undo.h"

#include "files/held_path.h"

namespace {

constexpr DWORD kLevelShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder holding the record's entry held; false with the failure naming the level that is a
// link or could not be held. *absent when a level is missing: then there is nothing of the record
// left to undo.
bool HoldRecordParent(const wchar_t* top, const UndoRecord& record, HeldPath* held, bool* absent, Failure* failure) {
  *absent = false;
  EntryFound found = EntryFound::kAbsent;
  if (!HoldPathParent(top, record.path, kLevelShare, held, &found, failure)) return false;
  if (found == EntryFound::kAbsent) *absent = true;
  return found == EntryFound::kPlain;
}

// What a deletion's answer means for an undo: gone or never there is done; a link at the entry
// itself is left and named.
bool DeletedOrGone(bool answered, EntryFound found) { return answered && found != EntryFound::kLink; }

}  // namespace

bool UndoHeldCreatedFolder(const wchar_t* top, const UndoRecord& record, Failure* failure) {
  HeldPath held;
  bool absent = false;
  if (!HoldRecordParent(top, record, &held, &absent, failure)) return absent;
  EntryFound found = EntryFound::kAbsent;
  Failure deleting;
  const bool answered = DeleteEntry(HeldParentOf(held), held.leaf, EntryKind::kFolder, kShareAll, &found, &deleting);
  ReleaseHeldPath(&held);
  if (DeletedOrGone(answered, found)) return true;
  // Something that is not this run's keeps the folder, or stands where it was to be made (a file
  // of that name): it stays, as intended.
  if (!answered && (deleting.error == ERROR_DIR_NOT_EMPTY || deleting.error == ERROR_DIRECTORY ||
                    deleting.error == ERROR_FILE_EXISTS)) {
    return true;
  }
  *failure = FailureOf(failure->step, deleting.path, deleting.error, deleting.reason);
  return false;
}

bool UndoHeldCreatedFile(const wchar_t* top, const UndoRecord& record, Failure* failure) {
  HeldPath held;
  bool absent = false;
  if (!HoldRecordParent(top, record, &held, &absent, failure)) return absent;
  EntryFound found = EntryFound::kAbsent;
  Failure deleting;
  const bool answered = DeleteEntry(HeldParentOf(held), held.leaf, EntryKind::kFile, kShareAll, &found, &deleting);
  ReleaseHeldPath(&held);
  if (DeletedOrGone(answered, found)) return true;
  *failure = FailureOf(failure->step, deleting.path, deleting.error, deleting.reason);
  return false;
}

bool RestoreHeldAttributesIfPresent(const wchar_t* top, const UndoRecord& record) {
  HeldPath held;
  bool absent = false;
  Failure failure;
  if (!HoldRecordParent(top, record, &held, &absent, &failure)) return false;
  HANDLE entry = INVALID_HANDLE_VALUE;
  const bool present = OpenInHeldFolder(HeldParentOf(held), held.leaf, EntryKind::kFile, FILE_WRITE_ATTRIBUTES,
                                        kShareAll, &entry, &failure);
  if (present) {
    SetEntryAttributes(entry, record.attributes);
    CloseHandle(entry);
  }
  ReleaseHeldPath(&held);
  return present;
}

bool UndoHeldKeptFile(const wchar_t* top, const UndoRecord& record, HANDLE backup, const wchar_t* backupPath,
                      CopyBlocks* blocks, Failure* failure) {
  HeldPath held;
  bool absent = false;
  if (!HoldRecordParent(top, record, &held, &absent, failure)) {
    // A folder of the way gone: the copy cannot be put back where nothing leads.
    if (absent) Fail(failure, failure->path, ERROR_PATH_NOT_FOUND);
    return false;
  }
  const HeldFolder& parent = HeldParentOf(held);
  EntryFound found = EntryFound::kAbsent;
  Failure step;
  bool restored = false;
  if (!DeleteEntry(parent, held.leaf, EntryKind::kFile, 0, &found, &step)) {
    // In use and so never overwritten (the step failed on it): restored when still the same.
    HANDLE current = INVALID_HANDLE_VALUE;
    Failure opened;
    const DWORD error = step.error;
    restored = OpenInHeldFolder(parent, held.leaf, EntryKind::kFile, GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll,
                                &current, &opened) &&
               SameBytesAs(backup, current, blocks);
    if (restored) SetEntryAttributes(current, record.attributes);
    if (current != INVALID_HANDLE_VALUE) CloseHandle(current);
    if (!restored) {
      *failure = FailureOf(failure->step, record.path, error, nullptr);
      if (error == ERROR_SUCCESS) failure->reason = L"the file is in use and no longer holds what was kept";
    }
  } else if (found == EntryFound::kLink) {
    *failure = FailureOf(failure->step, step.path, step.error, step.reason);
  } else {
    HANDLE target = INVALID_HANDLE_VALUE;
    restored = CreateInHeldFolder(parent, held.leaf, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, &target, &step) &&
               CopyIntoHandle(backup, backupPath, target, record.path, true, blocks, &step);
    if (restored) SetEntryAttributes(target, record.attributes);
    if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
    if (!restored) *failure = FailureOf(failure->step, step.path, step.error, step.reason);
  }
  ReleaseHeldPath(&held);
  return restored;
}
