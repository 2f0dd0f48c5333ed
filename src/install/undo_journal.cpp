#include "install/undo_journal.h"

#include <string.h>
#include <wchar.h>

#include "base/bounded.h"
#include "files/handle_copy.h"
#include "journal/journal_file.h"
#include "journal/journal_seam.h"
#include "journal/journal_undo.h"
#include "files/held_folder.h"
#include "install/step_failure.h"
#include "payload/staging.h"

namespace {

constexpr int kJournalCapacity = 128;

// Used by the worker thread alone, from its first step to its report.
HANDLE g_Journal = INVALID_HANDLE_VALUE;  // between BeginUndoJournal and the undo or commit
int g_RecordCount = 0;
UndoRecord g_Record;  // the record being made

bool BackupPath(int record, wchar_t* path, size_t capacity) {
  wchar_t name[32];
  return BackupName(record, name, 32) && JoinPath(path, capacity, g_StagingFolder, name);
}

// A new record of this kind for path, cleared; null, with the failure noted, when there is no
// room or no journal.
UndoRecord* NewRecord(DWORD kind, const wchar_t* path) {
  if (g_Journal == INVALID_HANDLE_VALUE) {
    FailStepReason(path, L"the undo journal is not open, so it could not be kept");
    return nullptr;
  }
  if (g_RecordCount == kJournalCapacity) {
    FailStepReason(path, L"the undo journal is full, so it could not be kept");
    return nullptr;
  }
  memset(&g_Record, 0, sizeof g_Record);
  g_Record.kind = kind;
  g_Record.state = kRecordWritten;
  if (!BoundedCopy(g_Record.path, kPathCapacity, path)) {
    FailStep(path, ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return &g_Record;
}

// A write of the journal itself failed: the journal is named, not the step's path.
bool FailJournal(DWORD error) {
  wchar_t journal[kPathCapacity];
  if (!JoinPath(journal, g_StagingFolder, kJournalFileName)) journal[0] = L'\0';
  return FailStep(journal, error);
}

// The record on the disk before its step: the only way a step may start.
bool WriteRecord() {
  if (!AppendJournalRecord(g_Journal, g_RecordCount, &g_Record)) return FailJournal(GetLastError());
  ++g_RecordCount;
  return true;
}

// The kept copy: moved when it can be, else copied (a file in use, another volume). Either way
// the backup gets normal attributes, so that it can be deleted later; the record keeps the real
// ones. The copy is flushed, so that it is on the disk before the original changes. False when
// neither works, with *error and, in failedPath, the path of the call that failed: the file
// itself when it could not be read, the backup in the staging folder (which may lie on another
// disk) when that could not be written.
bool MoveOrCopyToBackup(const wchar_t* path, int record, DWORD* error, wchar_t* failedPath) {
  BoundedCopy(failedPath, kPathCapacity, path);
  wchar_t backup[kPathCapacity];
  if (!BackupPath(record, backup, kPathCapacity)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (!MoveFileExW(path, backup, 0)) {
    HANDLE source = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
      *error = GetLastError();
      return false;
    }
    bool sourceFailed = false;
    bool copied = CopyFromHandle(source, backup, &sourceFailed, true);
    *error = GetLastError();
    if (!copied && !sourceFailed) BoundedCopy(failedPath, kPathCapacity, backup);
    CloseHandle(source);
    if (!copied) {
      DeleteFileW(backup);
      return false;
    }
    // The original stays in place: the step that follows overwrites it.
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  }
  SetFileAttributesW(backup, FILE_ATTRIBUTE_NORMAL);
  // Through the held folder: the moved file is the one flushed, whatever its name points to.
  wchar_t name[32];
  if (!BackupName(record, name, 32)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  BoundedCopy(failedPath, kPathCapacity, backup);
  HANDLE kept = OpenInHeldFolder(g_StagingHold, name, GENERIC_WRITE, FILE_SHARE_READ, false);
  if (kept == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  bool flushed = FlushFileBuffers(kept) != 0;
  *error = GetLastError();
  CloseHandle(kept);
  return flushed;
}

// A file record written, then its copy made: marked kept once the copy is on the disk. False
// with *error left ERROR_SUCCESS when the journal failed (already noted), else with the error of
// the copy and the path of its failed call in failedPath.
bool KeepFile(const wchar_t* path, DWORD attributes, DWORD* error, wchar_t* failedPath) {
  UndoRecord* record = NewRecord(kUndoKeptFile, path);
  if (!record) return false;
  record->attributes = attributes;
  if (!WriteRecord()) return false;
  int index = g_RecordCount - 1;
  if (!MoveOrCopyToBackup(path, index, error, failedPath)) return false;
  if (!MarkJournalRecord(g_Journal, index, kRecordKept)) {
    FailJournal(GetLastError());
    *error = ERROR_SUCCESS;
    return false;
  }
  AtJournalMoment(kMomentKept, index);
  return true;
}

void ReportUndoFailure(const wchar_t* path, DWORD error, const wchar_t* reason) {
  if (reason) {
    NoteUndoFailureReason(path, reason);
  } else {
    NoteUndoFailure(path, error);
  }
}

// A finished journal has done its work: it goes before the staging folder does.
void CloseJournal() {
  CloseHandle(g_Journal);
  g_Journal = INVALID_HANDLE_VALUE;
  g_RecordCount = 0;
  DeleteInHeldFolder(g_StagingHold, kJournalFileName, false);
}

}  // namespace

bool BeginUndoJournal() {
  g_RecordCount = 0;
  if (g_Journal != INVALID_HANDLE_VALUE) CloseHandle(g_Journal);
  g_Journal = INVALID_HANDLE_VALUE;
  if (g_StagingFolder[0] == L'\0') return FailStepReason(L"", L"there is no staging folder to keep anything in");
  wchar_t folder[kPathCapacity];
  if (!JoinPath(folder, g_StagingFolder, kBackupFolderName)) return FailStep(g_StagingFolder, ERROR_FILENAME_EXCED_RANGE);
  if (!CreateDirectoryW(folder, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return FailStep(folder, error);
  }
  // Made by name; from here on it is used only through the held staging folder.
  HANDLE check = OpenInHeldFolder(g_StagingHold, kBackupFolderName, FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true);
  if (check == INVALID_HANDLE_VALUE) return FailStep(folder, GetLastError());
  CloseHandle(check);
  g_Journal = CreateJournalFile(g_StagingHold);
  return g_Journal != INVALID_HANDLE_VALUE || FailJournal(GetLastError());
}

bool CreateJournaledFolder(const wchar_t* path) {
  if (!NewRecord(kUndoCreatedFolder, path) || !WriteRecord()) return false;
  if (CreateDirectoryW(path, nullptr)) return true;
  DWORD error = GetLastError();
  // Nothing was made: nothing to undo, not even a folder someone else made meanwhile.
  MarkJournalRecord(g_Journal, g_RecordCount - 1, kRecordUndone);
  return FailStep(path, error);
}

bool KeepFileBeforeChange(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return FailStep(path, error);
    return NewRecord(kUndoCreatedFile, path) && WriteRecord();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  DWORD error = ERROR_SUCCESS;
  wchar_t failedPath[kPathCapacity];
  if (!KeepFile(path, attributes, &error, failedPath)) return error == ERROR_SUCCESS ? false : FailStep(failedPath, error);
  return true;
}

bool RemoveKeptFile(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  DWORD error = ERROR_SUCCESS;
  wchar_t failedPath[kPathCapacity];
  if (!KeepFile(path, attributes, &error, failedPath)) {
    if (error == ERROR_SUCCESS) return false;  // the journal failed
    // Moved away, but its copy not on the disk: the step fails, and the undo brings it back.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FailStep(failedPath, error);
    // Not kept: it stays, and its record has nothing to undo.
    MarkJournalRecord(g_Journal, g_RecordCount - 1, kRecordUndone);
    return true;
  }
  // Copied rather than moved: the original goes now, or, when it is open, stays beside its
  // copy; the undo then finds it unchanged.
  DeleteFileW(path);
  return true;
}

bool KeepRegistryValues(HKEY root, const wchar_t* subkey, const wchar_t* const* names, int count) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    UndoRecord* record = NewRecord(kUndoCreatedKey, subkey);
    if (!record) return false;
    record->root = StoredRoot(root);
    return WriteRecord();
  }
  wchar_t described[kPathCapacity];
  if (status != ERROR_SUCCESS) {
    DescribeRegistryPath(root, subkey, nullptr, described, kPathCapacity);
    return FailStep(described, static_cast<DWORD>(status));
  }
  bool ok = true;
  for (int i = 0; i < count && ok; ++i) {
    ok = false;
    DescribeRegistryPath(root, subkey, names[i], described, kPathCapacity);
    if (g_RecordCount == kJournalCapacity) {
      FailStepReason(described, L"the undo journal has no room for another value, so it could not be kept");
      break;
    }
    UndoRecord* record = NewRecord(kUndoKeptValue, subkey);
    if (!record) break;
    record->root = StoredRoot(root);
    if (!BoundedCopy(record->name, kValueNameCapacity, names[i])) {
      FailStep(described, ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    DWORD type = 0;
    DWORD bytes = kValueBytesCapacity;
    status = RegQueryValueExW(key, names[i], nullptr, &type, record->data, &bytes);
    record->existed = status == ERROR_SUCCESS;
    if (!record->existed && status != ERROR_FILE_NOT_FOUND) {
      FailStep(described, static_cast<DWORD>(status));  // too large to keep: not overwritten
      break;
    }
    record->type = record->existed ? type : 0;
    record->bytes = record->existed ? bytes : 0;
    if (!record->existed) memset(record->data, 0, kValueBytesCapacity);
    ok = WriteRecord();
  }
  RegCloseKey(key);
  return ok;
}

void UndoJournal() {
  if (g_Journal == INVALID_HANDLE_VALUE) return;
  UndoJournalFile(g_StagingHold, g_Journal, ReportUndoFailure);
  CloseJournal();
}

bool FlushJournaledChanges() {
  if (g_Journal == INVALID_HANDLE_VALUE) return true;
  bool registry = false;
  for (int index = 0; index < g_RecordCount; ++index) {
    if (!ReadJournalRecord(g_Journal, index, &g_Record)) continue;
    if (g_Record.kind == kUndoCreatedKey || g_Record.kind == kUndoKeptValue) registry = true;
    if (g_Record.kind != kUndoCreatedFile && g_Record.kind != kUndoKeptFile) continue;
    // A file taken away, or held by another program that shares no writing, has nothing to flush.
    HANDLE file = CreateFileW(g_Record.path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) continue;
    bool flushed = FlushFileBuffers(file) != 0;
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) return FailStep(g_Record.path, error);
  }
  if (registry) RegFlushKey(HKEY_LOCAL_MACHINE);
  AtJournalMoment(kMomentCommit, g_RecordCount);
  return true;
}

void DiscardUndoJournal() {
  if (g_Journal == INVALID_HANDLE_VALUE) return;
  MarkJournal(g_Journal, kJournalCommitted);
  AtJournalMoment(kMomentCommitted, g_RecordCount);
  for (int i = 0; i < g_RecordCount; ++i) {
    wchar_t name[32];
    if (ReadJournalRecord(g_Journal, i, &g_Record) && g_Record.kind == kUndoKeptFile && BackupName(i, name, 32)) {
      DeleteInHeldFolder(g_StagingHold, name, false);
    }
  }
  DeleteInHeldFolder(g_StagingHold, kBackupFolderName, true);
  CloseJournal();
}
