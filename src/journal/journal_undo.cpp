#include "journal/journal_undo.h"

#include <string.h>

#include "files/handle_copy.h"
#include "journal/journal_file.h"
#include "journal/journal_seam.h"

namespace {

constexpr int kUndoTries = 3;
constexpr DWORD kUndoRetryPauseMs = 200;

// Set by an undo step that fails for a reason of ours rather than a Windows error.
const wchar_t* g_UndoReason = nullptr;

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool UndoCreatedFolder(const UndoRecord& record, DWORD* error) {
  if (RemoveDirectoryW(record.path)) return true;
  *error = GetLastError();
  // Something that is not this run's keeps the folder, or stands where it was to be made (a file
  // of that name): it stays, as intended.
  return Missing(*error) || *error == ERROR_DIR_NOT_EMPTY || *error == ERROR_DIRECTORY;
}

bool UndoCreatedFile(const UndoRecord& record, DWORD* error) {
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path)) return true;
  *error = GetLastError();
  return Missing(*error);
}

// The kept copy is opened through the held staging folder, never through a name that could have
// been pointed elsewhere, and copied back byte for byte, on the disk before the record is marked.
bool UndoKeptFile(const HeldFolder& staging, int index, const UndoRecord& record, DWORD* error) {
  wchar_t name[32];
  if (!BackupName(index, name, 32)) return false;
  if (record.state == kRecordWritten && GetFileAttributesW(record.path) != INVALID_FILE_ATTRIBUTES) {
    // Its copy never completed, so its step never started: the original is as it was, but for
    // the attributes a copy in place may have taken away.
    SetFileAttributesW(record.path, record.attributes);
    DeleteInHeldFolder(staging, name, false);
    return true;
  }
  HANDLE backup = OpenInHeldFolder(staging, name, GENERIC_READ, FILE_SHARE_READ, false);
  if (backup == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    // Neither the file nor a copy of it, and no copy was ever complete: nothing of it was there
    // to lose when its step began.
    return record.state == kRecordWritten && Missing(*error);
  }
  bool restored = false;
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path) || Missing(GetLastError())) {
    restored = CopyFromHandle(backup, record.path, nullptr, true);
    *error = GetLastError();
  } else {
    // In use and so never overwritten (the step failed on it): restored when still the same.
    *error = GetLastError();
    restored = SameBytes(backup, record.path);
    if (!restored) g_UndoReason = L"the file is in use and no longer holds what was kept";
  }
  CloseHandle(backup);
  if (!restored) return false;
  SetFileAttributesW(record.path, record.attributes);
  return true;
}

bool UndoCreatedKey(const UndoRecord& record, DWORD* error) {
  HKEY root = RootFromStored(record.root);
  LONG status = RegDeleteKeyW(root, record.path);
  *error = static_cast<DWORD>(status);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return false;
  RegFlushKey(root);
  return true;
}

// The value as it reads now, compared with what was kept: a value that is already as it was (the
// write never happened) needs no write, which a key refusing writes could not take.
bool ValueIsAsKept(HKEY root, const UndoRecord& kept) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, kept.path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  static BYTE data[kValueBytesCapacity];
  DWORD type = 0, bytes = kValueBytesCapacity;
  LONG status = RegQueryValueExW(key, kept.name, nullptr, &type, data, &bytes);
  RegCloseKey(key);
  if (!kept.existed) return status == ERROR_FILE_NOT_FOUND;
  return status == ERROR_SUCCESS && type == kept.type && bytes == kept.bytes && memcmp(data, kept.data, bytes) == 0;
}

bool UndoKeptValue(const UndoRecord& kept, DWORD* error) {
  HKEY root = RootFromStored(kept.root);
  if (ValueIsAsKept(root, kept)) return true;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, kept.path, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) {
    status = kept.existed ? RegSetValueExW(key, kept.name, 0, kept.type, kept.data, kept.bytes)
                          : RegDeleteValueW(key, kept.name);
    if (status == ERROR_SUCCESS) RegFlushKey(key);
    RegCloseKey(key);
  }
  *error = static_cast<DWORD>(status);
  return status == ERROR_SUCCESS || (!kept.existed && status == ERROR_FILE_NOT_FOUND);
}

bool UndoOnce(const HeldFolder& staging, int index, const UndoRecord& record, DWORD* error) {
  switch (record.kind) {
    case kUndoCreatedFolder: return UndoCreatedFolder(record, error);
    case kUndoCreatedFile: return UndoCreatedFile(record, error);
    case kUndoKeptFile: return UndoKeptFile(staging, index, record, error);
    case kUndoCreatedKey: return UndoCreatedKey(record, error);
    case kUndoKeptValue: return UndoKeptValue(record, error);
  }
  return false;
}

}  // namespace

int UndoJournalFile(const HeldFolder& staging, HANDLE journal, UndoFailureReport report) {
  static UndoRecord record;  // one block; one undo runs at a time
  int failures = 0;
  for (int index = CountJournalRecords(journal) - 1; index >= 0; --index) {
    if (!ReadJournalRecord(journal, index, &record) || record.state == kRecordUndone) continue;
    AtJournalMoment(kMomentUndo, index);
    DWORD error = ERROR_SUCCESS;
    bool undone = false;
    for (int attempt = 0; attempt < kUndoTries && !undone; ++attempt) {
      if (attempt > 0) Sleep(kUndoRetryPauseMs);
      error = ERROR_SUCCESS;
      g_UndoReason = nullptr;
      undone = UndoOnce(staging, index, record, &error);
    }
    if (!undone) {
      ++failures;
      report(record.path, error, error == ERROR_SUCCESS ? g_UndoReason : nullptr);
      continue;
    }
    AtJournalMoment(kMomentUndoMark, index);
    MarkJournalRecord(journal, index, kRecordUndone);
    wchar_t name[32];
    if (record.kind == kUndoKeptFile && BackupName(index, name, 32)) DeleteInHeldFolder(staging, name, false);
  }
  MarkJournal(journal, kJournalUndone);
  return failures;
}
