#include "install/undo_journal.h"

#include <string.h>
#include <wchar.h>

#include "base/bounded.h"
#include "files/handle_copy.h"
#include "journal/journal_file.h"
#include "journal/journal_seam.h"
#include "journal/journal_undo.h"
#include "files/entry_open.h"
#include "files/held_write.h"
#include "install/install_run.h"

namespace {

constexpr int kJournalCapacity = 128;

bool BackupPath(const RunJournal& journal, int record, wchar_t* path, size_t capacity) {
  wchar_t name[32];
  return BackupName(record, name, 32) && JoinPath(path, capacity, journal.staging->path, name);
}

// A new record of this kind for path, cleared; null, with the failure noted, when there is no
// room or no journal.
UndoRecord* NewRecord(InstallRun* run, DWORD kind, const wchar_t* path) {
  RunJournal& journal = run->journal;
  if (journal.disk.file == INVALID_HANDLE_VALUE) {
    FailStep(run, path, ERROR_SUCCESS, L"the undo journal is not open, so it could not be kept");
    return nullptr;
  }
  if (journal.recordCount == kJournalCapacity) {
    FailStep(run, path, ERROR_SUCCESS, L"the undo journal is full, so it could not be kept");
    return nullptr;
  }
  memset(&journal.record, 0, sizeof journal.record);
  journal.record.kind = kind;
  journal.record.state = kRecordWritten;
  if (!BoundedCopy(journal.record.path, kPathCapacity, path)) {
    FailStep(run, path, ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return &journal.record;
}

// The record on the disk before its step: the only way a step may start. A write of the journal
// itself that fails names the journal, not the step's path.
bool WriteRecord(InstallRun* run) {
  RunJournal& journal = run->journal;
  Failure failure;
  if (!AppendJournalRecord(&journal.disk, journal.recordCount, &journal.record, &failure)) return FailStep(run, failure);
  ++journal.recordCount;
  return true;
}

// The kept copy: moved when it can be, else copied (a file in use, another volume). Either way
// the backup gets normal attributes, so that it can be deleted later; the record keeps the real
// ones. A copy is flushed as it is written, so that it is on the disk before the original
// changes. A moved file is never opened again: it may be a running program's image, which
// refuses every open for writing; the move itself reaches the disk with the journal's flush that
// marks it kept (KeepFile), since the file system commits its own changes up to a flush. False
// when neither works, with the failure naming the call that failed: the file itself when it could
// not be read, the backup in the staging folder (which may lie on another disk) when that could
// not be written.
bool MoveOrCopyToBackup(InstallRun* run, const wchar_t* path, int record, Failure* failure) {
  wchar_t backup[kPathCapacity];
  if (!BackupPath(run->journal, record, backup, kPathCapacity)) {
    return Fail(failure, path, ERROR_FILENAME_EXCED_RANGE);
  }
  // Moved and copied through the folders held from Program Files down: a link swapped in on the
  // way refuses the keeping, and nothing behind it is moved.
  if (!RenameFileBelow(run->programFiles, path, backup, failure)) {
    if (failure->error == kErrorReparsePointEncountered) return false;
    HANDLE source = INVALID_HANDLE_VALUE;
    if (!OpenFileBelow(run->programFiles, path, GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &source, failure)) {
      return false;
    }
    bool copied = CopyFromHandle(source, path, backup, true, &run->work.blocks, failure);
    // The original stays in place: the step that follows overwrites it.
    if (copied) SetEntryAttributes(source, FILE_ATTRIBUTE_NORMAL);
    CloseHandle(source);
    if (!copied) {
      DeleteFileW(backup);
      return false;
    }
  }
  SetFileAttributesW(backup, FILE_ATTRIBUTE_NORMAL);
  return true;
}

// A file record written, then its copy made: marked kept once the copy is on the disk. False with
// *journaled set when the journal failed (already noted), else with the failure of the copy.
bool KeepFile(InstallRun* run, const wchar_t* path, DWORD attributes, bool* journaled, Failure* failure) {
  RunJournal& journal = run->journal;
  *journaled = false;
  UndoRecord* record = NewRecord(run, kUndoKeptFile, path);
  if (!record) return false;
  record->attributes = attributes;
  if (!WriteRecord(run)) return false;
  int index = journal.recordCount - 1;
  *journaled = true;
  if (!MoveOrCopyToBackup(run, path, index, failure)) return false;
  Failure marked;
  if (!MarkJournalRecord(journal.disk, index, kRecordKept, &marked)) {
    FailStep(run, marked);
    *journaled = false;
    return false;
  }
  AtJournalMoment(kMomentKept, index);
  return true;
}

// A finished journal has done its work: it goes before the staging folder does.
void CloseJournal(RunJournal* journal) {
  CloseJournalFile(&journal->disk);
  journal->recordCount = 0;
  DeleteInHeldFolder(*journal->staging, kJournalFileName, EntryKind::kFile);
}

}  // namespace

bool BeginUndoJournal(InstallRun* run, const HeldFolder& staging) {
  RunJournal& journal = run->journal;
  journal.recordCount = 0;
  CloseJournalFile(&journal.disk);
  journal.staging = &staging;
  if (journal.staging->path[0] == L'\0') {
    return FailStep(run, L"", ERROR_SUCCESS, L"there is no staging folder to keep anything in");
  }
  wchar_t folder[kPathCapacity];
  if (!JoinPath(folder, journal.staging->path, kBackupFolderName)) {
    return FailStep(run, journal.staging->path, ERROR_FILENAME_EXCED_RANGE);
  }
  if (!CreateDirectoryW(folder, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return FailStep(run, folder, error);
  }
  // Made by name; from here on it is used only through the held staging folder.
  HANDLE check = INVALID_HANDLE_VALUE;
  Failure failure;
  if (!OpenInHeldFolder(*journal.staging, kBackupFolderName, EntryKind::kFolder, FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &check, &failure)) {
    return FailStep(run, failure);
  }
  CloseHandle(check);
  return CreateJournalFile(*journal.staging, &journal.disk, &failure) || FailStep(run, failure);
}

bool CreateJournaledFolder(InstallRun* run, const wchar_t* path) {
  RunJournal& journal = run->journal;
  if (!NewRecord(run, kUndoCreatedFolder, path) || !WriteRecord(run)) return false;
  Failure failure;
  if (CreateFolderBelow(run->programFiles, path, &failure)) return true;
  // Nothing was made: nothing to undo, not even a folder someone else made meanwhile.
  Failure unmarked;  // the undo then finds nothing of it to remove
  MarkJournalRecord(journal.disk, journal.recordCount - 1, kRecordUndone, &unmarked);
  return FailStep(run, failure);
}

bool KeepFileBeforeChange(InstallRun* run, const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return FailStep(run, path, error);
    return NewRecord(run, kUndoCreatedFile, path) && WriteRecord(run);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  bool journaled = false;
  Failure failure;
  if (!KeepFile(run, path, attributes, &journaled, &failure)) return journaled ? FailStep(run, failure) : false;
  return true;
}

bool RemoveKeptFile(InstallRun* run, const wchar_t* path) {
  RunJournal& journal = run->journal;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  bool journaled = false;
  Failure failure;
  if (!KeepFile(run, path, attributes, &journaled, &failure)) {
    if (!journaled) return false;  // the journal failed
    // Moved away, but its copy not on the disk: the step fails, and the undo brings it back.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FailStep(run, failure);
    // Not kept: it stays, and its record has nothing to undo.
    Failure unmarked;
    MarkJournalRecord(journal.disk, journal.recordCount - 1, kRecordUndone, &unmarked);
    return true;
  }
  // Copied rather than moved: the original goes now, or, when it is open, stays beside its
  // copy; the undo then finds it unchanged.
  Failure left;
  DeleteFileBelow(run->programFiles, path, &left);
  return true;
}

bool KeepRegistryValues(InstallRun* run, HKEY root, const wchar_t* subkey, const wchar_t* const* names, int count) {
  RunJournal& journal = run->journal;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    UndoRecord* record = NewRecord(run, kUndoCreatedKey, subkey);
    if (!record) return false;
    record->root = StoredRoot(root);
    return WriteRecord(run);
  }
  wchar_t described[kPathCapacity];
  if (status != ERROR_SUCCESS) {
    DescribeRegistryPath(root, subkey, nullptr, described, kPathCapacity);
    return FailStep(run, described, static_cast<DWORD>(status));
  }
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    ok = false;
    DescribeRegistryPath(root, subkey, names[i], described, kPathCapacity);
    if (journal.recordCount == kJournalCapacity) {
      FailStep(run, described, ERROR_SUCCESS, L"the undo journal has no room for another value, so it could not be kept");
      break;
    }
    UndoRecord* record = NewRecord(run, kUndoKeptValue, subkey);
    if (!record) break;
    record->root = StoredRoot(root);
    if (!BoundedCopy(record->name, kValueNameCapacity, names[i])) {
      FailStep(run, described, ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    DWORD type = 0;
    DWORD bytes = kValueBytesCapacity;
    status = RegQueryValueExW(key, names[i], nullptr, &type, record->data, &bytes);
    record->existed = status == ERROR_SUCCESS;
    if (!record->existed && status != ERROR_FILE_NOT_FOUND) {
      FailStep(run, described, static_cast<DWORD>(status));  // too large to keep: not overwritten
      break;
    }
    record->type = record->existed ? type : 0;
    record->bytes = record->existed ? bytes : 0;
    if (!record->existed) memset(record->data, 0, kValueBytesCapacity);
    ok = WriteRecord(run);
  }
  RegCloseKey(key);
  return ok;
}

void UndoJournal(InstallRun* run) {
  RunJournal& journal = run->journal;
  if (journal.disk.file == INVALID_HANDLE_VALUE) return;
  InstallOutcome* outcome = run->outcome;
  outcome->undoFailure.step = L"undo";
  outcome->undoFailures = UndoJournalFile(*journal.staging, &journal.disk, &run->work, &outcome->undoFailure);
  CloseJournal(&journal);
}

bool FlushJournaledChanges(InstallRun* run) {
  RunJournal& journal = run->journal;
  if (journal.disk.file == INVALID_HANDLE_VALUE) return true;
  bool registry = false;
  for (int index = 0; index < journal.recordCount; ++index) {
    if (!ReadJournalRecord(journal.disk, index, &journal.record)) continue;
    if (journal.record.kind == kUndoCreatedKey || journal.record.kind == kUndoKeptValue) registry = true;
    if (journal.record.kind != kUndoCreatedFile && journal.record.kind != kUndoKeptFile) continue;
    // A file taken away, or held by another program that shares no writing, has nothing to flush.
    HANDLE file = CreateFileW(journal.record.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    bool flushed = FlushFileBuffers(file) != 0;
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) return FailStep(run, journal.record.path, error);
  }
  if (registry) RegFlushKey(HKEY_LOCAL_MACHINE);
  AtJournalMoment(kMomentCommit, journal.recordCount);
  return true;
}

void DiscardUndoJournal(InstallRun* run) {
  RunJournal& journal = run->journal;
  if (journal.disk.file == INVALID_HANDLE_VALUE) return;
  Failure unmarked;  // a journal left open is undone by the next run: the installation stands either way
  MarkJournal(journal.disk, kJournalCommitted, &unmarked);
  AtJournalMoment(kMomentCommitted, journal.recordCount);
  for (int i = 0; i < journal.recordCount; ++i) {
    wchar_t name[32];
    if (ReadJournalRecord(journal.disk, i, &journal.record) && journal.record.kind == kUndoKeptFile &&
        BackupName(i, name, 32)) {
      DeleteInHeldFolder(*journal.staging, name, EntryKind::kFile);
    }
  }
  DeleteInHeldFolder(*journal.staging, kBackupFolderName, EntryKind::kFolder);
  CloseJournal(&journal);
}
