#include "journal/journal_undo.h"

#include <string.h>

#include <wchar.h>

#include "files/held_path.h"
#include "files/restart_operations.h"
#include "identity/install_folder.h"
#include "journal/held_undo.h"
#include "journal/journal_seam.h"
#include "log/install_log.h"

namespace {

constexpr int kUndoTries = 3;
constexpr DWORD kUndoRetryPauseMs = 200;

// Every undo step names the record's path when it fails, whatever call failed: that is what
// could not be put back.
bool FailRecord(const UndoRecord& record, DWORD error, Failure* failure, const wchar_t* reason = nullptr) {
  return Fail(failure, record.path, error, reason);
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Whether path is the new file of a held one, waiting beside it for the restart.
bool IsReplacement(const wchar_t* path) {
  const size_t length = wcslen(path), suffix = wcslen(kReplacementSuffix);
  return length > suffix && _wcsicmp(path + length - suffix, kReplacementSuffix) == 0;
}

bool UndoCreatedFolder(const UndoRecord& record, Failure* failure) {
  if (RemoveDirectoryW(record.path)) return true;
  const DWORD error = GetLastError();
  // Something that is not this run's keeps the folder, or stands where it was to be made (a file
  // of that name): it stays, as intended.
  return Missing(error) || error == ERROR_DIR_NOT_EMPTY || error == ERROR_DIRECTORY ||
         FailRecord(record, error, failure);
}

bool UndoCreatedFile(const UndoRecord& record, Failure* failure) {
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path)) return true;
  const DWORD error = GetLastError();
  return Missing(error) || FailRecord(record, error, failure);
}

// An earlier run's new file of a held one, taken over by this run and now put back: its
// replacement at the restart is scheduled again, as the earlier run left it.
bool RescheduleReplacement(const UndoRecord& record, Failure* failure) {
  if (!IsReplacement(record.path)) return true;
  wchar_t target[kPathCapacity];
  if (!BoundedCopy(target, kPathCapacity, record.path)) return FailRecord(record, ERROR_FILENAME_EXCED_RANGE, failure);
  target[wcslen(target) - wcslen(kReplacementSuffix)] = L'\0';
  ForgetRestartOperationsOf(record.path);
  Failure scheduled;
  return ScheduleReplacementAtRestart(record.path, target, &scheduled) || FailRecord(record, scheduled.error, failure);
}

// The kept copy is opened through the held staging folder, never through a name that could have
// been pointed elsewhere, and copied back byte for byte, on the disk before the record is marked.
bool UndoKeptFile(const HeldFolder& staging, const wchar_t* top, int index, const UndoRecord& record,
                  CopyBlocks* blocks, Failure* failure) {
  wchar_t name[32];
  if (!BackupName(index, name, 32)) return FailRecord(record, ERROR_SUCCESS, failure);
  const bool held = IsBelowFolder(top, record.path);
  if (held && record.state == kRecordWritten && RestoreHeldAttributesIfPresent(top, record)) {
    DeleteInHeldFolder(staging, name, EntryKind::kFile);
    return RescheduleReplacement(record, failure);
  }
  if (!held && record.state == kRecordWritten && GetFileAttributesW(record.path) != INVALID_FILE_ATTRIBUTES) {
    // Its copy never completed, so its step never started: the original is as it was, but for
    // the attributes a copy in place may have taken away.
    SetFileAttributesW(record.path, record.attributes);
    DeleteInHeldFolder(staging, name, EntryKind::kFile);
    return RescheduleReplacement(record, failure);
  }
  HANDLE backup = INVALID_HANDLE_VALUE;
  Failure opened;
  if (!OpenInHeldFolder(staging, name, EntryKind::kFile, GENERIC_READ, FILE_SHARE_READ, &backup, &opened)) {
    // Neither the file nor a copy of it, and no copy was ever complete: nothing of it was there
    // to lose when its step began.
    return (record.state == kRecordWritten && IsAbsence(opened)) || FailRecord(record, opened.error, failure);
  }
  if (held) {
    wchar_t backupPath[kLongPathCapacity];
    JoinPath(backupPath, staging.path, name);  // it only names the copy in a failure
    const bool put = UndoHeldKeptFile(top, record, backup, backupPath, blocks, failure);
    CloseHandle(backup);
    return put && RescheduleReplacement(record, failure);
  }
  bool restored = false;
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path) || Missing(GetLastError())) {
    Failure copied;
    restored = CopyFromHandle(backup, staging.path, record.path, true, blocks, &copied) ||
               FailRecord(record, copied.error, failure);
  } else {
    // In use and so never overwritten (the step failed on it): restored when still the same.
    const DWORD error = GetLastError();
    restored = SameBytes(backup, record.path, blocks) ||
               FailRecord(record, error, failure, L"the file is in use and no longer holds what was kept");
  }
  CloseHandle(backup);
  if (!restored) return false;
  SetFileAttributesW(record.path, record.attributes);
  return RescheduleReplacement(record, failure);
}

bool UndoCreatedKey(const UndoRecord& record, Failure* failure) {
  HKEY root = RootFromStored(record.root);
  LONG status = RegDeleteKeyW(root, record.path);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return FailRecord(record, static_cast<DWORD>(status), failure);
  }
  RegFlushKey(root);
  return true;
}

// The value as it reads now, compared with what was kept: a value that is already as it was (the
// write never happened) needs no write, which a key refusing writes could not take.
bool ValueIsAsKept(HKEY root, const UndoRecord& kept, BYTE* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kept.path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, bytes = kValueBytesCapacity;
  LONG status = RegQueryValueExW(key, kept.name, nullptr, &type, data, &bytes);
  RegCloseKey(key);
  if (!kept.existed) return status == ERROR_FILE_NOT_FOUND;
  return status == ERROR_SUCCESS && type == kept.type && bytes == kept.bytes && memcmp(data, kept.data, bytes) == 0;
}

bool UndoKeptValue(const UndoRecord& kept, BYTE* data, Failure* failure) {
  HKEY root = RootFromStored(kept.root);
  if (ValueIsAsKept(root, kept, data)) return true;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, kept.path, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) {
    status = kept.existed ? RegSetValueExW(key, kept.name, 0, kept.type, kept.data, kept.bytes)
                          : RegDeleteValueW(key, kept.name);
    if (status == ERROR_SUCCESS) RegFlushKey(key);
    RegCloseKey(key);
  }
  return status == ERROR_SUCCESS || (!kept.existed && status == ERROR_FILE_NOT_FOUND) ||
         FailRecord(kept, static_cast<DWORD>(status), failure);
}

// The product's own files and folders, below top, are reached through held folders only; the
// rest (the shortcuts, whose folders may be links by the user's choice) by their paths.
bool UndoOnce(const HeldFolder& staging, const wchar_t* top, int index, UndoWork* work, Failure* failure) {
  const UndoRecord& record = work->record;
  const bool held = IsBelowFolder(top, record.path);
  switch (record.kind) {
    case kUndoCreatedFolder: return held ? UndoHeldCreatedFolder(top, record, failure) : UndoCreatedFolder(record, failure);
    case kUndoCreatedFile:
      // A new file that was to replace a held one at the restart: its replacement goes with it.
      if (IsReplacement(record.path)) ForgetRestartOperationsOf(record.path);
      return held ? UndoHeldCreatedFile(top, record, failure) : UndoCreatedFile(record, failure);
    case kUndoKeptFile: return UndoKeptFile(staging, top, index, record, &work->blocks, failure);
    case kUndoCreatedKey: return UndoCreatedKey(record, failure);
    case kUndoKeptValue: return UndoKeptValue(record, work->value, failure);
  }
  return FailRecord(record, ERROR_SUCCESS, failure);
}

}  // namespace

int UndoJournalFile(const HeldFolder& staging, Journal* journal, UndoWork* work, Failure* failed) {
  UndoRecord& record = work->record;
  int failures = 0;
  // Without the Program Files folder nothing is below it: every record is undone by its path.
  wchar_t top[kLongPathCapacity];
  Failure unknown;
  if (!ProgramFilesFolder(top, kLongPathCapacity, &unknown)) top[0] = L'\0';
  for (int index = CountJournalRecords(journal) - 1; index >= 0; --index) {
    if (!ReadJournalRecord(*journal, index, &record) || record.state == kRecordUndone) continue;
    AtJournalMoment(kMomentUndo, index);
    Failure failure;
    failure.step = failed->step;
    bool undone = false;
    for (int attempt = 0; attempt < kUndoTries && !undone; ++attempt) {
      // A link in the way stays one: waiting would not let the undo through it.
      if (attempt > 0 && failure.error == kErrorReparsePointEncountered) break;
      if (attempt > 0) Sleep(kUndoRetryPauseMs);
      Fail(&failure, record.path, ERROR_SUCCESS);
      undone = UndoOnce(staging, top, index, work, &failure);
    }
    if (!undone) {
      ++failures;
      LogFailure(failure);
      *failed = failure;
      continue;
    }
    AtJournalMoment(kMomentUndoMark, index);
    Failure unmarked;  // a mark that does not reach the disk only means the undo is done again
    MarkJournalRecord(*journal, index, kRecordUndone, &unmarked);
    wchar_t name[32];
    if (record.kind == kUndoKeptFile && BackupName(index, name, 32)) {
      DeleteInHeldFolder(staging, name, EntryKind::kFile);
    }
  }
  Failure unmarked;
  MarkJournal(*journal, kJournalUndone, &unmarked);
  return failures;
}
