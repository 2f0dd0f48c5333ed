#include "install/undo_journal.h"

#include <wchar.h>

#include "common/bounded.h"
#include "common/staging_folder.h"
#include "install/handle_copy.h"
#include "install/step_failure.h"
#include "payload/staging.h"

namespace {

constexpr int kJournalCapacity = 128;
constexpr int kKeptValueCapacity = 32;
constexpr DWORD kValueBytesCapacity = 2048;
constexpr int kUndoTries = 3;
constexpr DWORD kUndoRetryPauseMs = 200;

enum UndoKind { kCreatedFolder, kCreatedFile, kKeptFile, kCreatedKey, kKeptValue };

struct UndoRecord {
  UndoKind kind;
  wchar_t path[kPathCapacity];  // file or folder; the key's subkey for the registry records
  DWORD attributes;             // of a kept file
  int value;                    // index into g_KeptValues
  HKEY root;
};

struct KeptValue {
  wchar_t name[64];
  bool existed;
  DWORD type;
  DWORD bytes;
  BYTE data[kValueBytesCapacity];
};

// Used by the worker thread alone, from its first step to its report.
UndoRecord g_Journal[kJournalCapacity];
int g_JournalCount = 0;
bool g_JournalOpen = false;  // between BeginUndoJournal and the undo or discard
KeptValue g_KeptValues[kKeptValueCapacity];
int g_KeptValueCount = 0;

// "backup\<n>", relative to the staging folder.
bool BackupName(int record, wchar_t* name, size_t capacity) {
  return BoundedFormat(name, capacity, L"%s\\%d", kBackupFolderName, record);
}

bool BackupPath(int record, wchar_t* path, size_t capacity) {
  wchar_t name[32];
  return BackupName(record, name, 32) && JoinPath(path, capacity, g_StagingFolder, name);
}

UndoRecord* NewRecord(UndoKind kind, const wchar_t* path) {
  if (!g_JournalOpen) {
    FailStepReason(path, L"the undo journal is not open, so it could not be kept");
    return nullptr;
  }
  if (g_JournalCount == kJournalCapacity) {
    FailStepReason(path, L"the undo journal is full, so it could not be kept");
    return nullptr;
  }
  UndoRecord* record = &g_Journal[g_JournalCount];
  record->kind = kind;
  record->attributes = 0;
  record->value = -1;
  record->root = nullptr;
  if (!BoundedCopy(record->path, kPathCapacity, path)) {
    FailStep(path, ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return record;
}

// The kept copy: moved when it can be, else copied (a file in use, another volume). Either way
// the backup gets normal attributes, so that it can be deleted later; the record keeps the real
// ones. False when neither works, with *error and, in failedPath, the path of the call that
// failed: the file itself when it could not be read, the backup in the staging folder (which may
// lie on another disk) when that could not be written.
bool MoveOrCopyToBackup(const wchar_t* path, int record, DWORD* error, wchar_t* failedPath) {
  BoundedCopy(failedPath, kPathCapacity, path);
  wchar_t backup[kPathCapacity];
  if (!BackupPath(record, backup, kPathCapacity)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    BoundedCopy(failedPath, kPathCapacity, g_StagingFolder);
    return false;
  }
  if (!MoveFileExW(path, backup, 0)) {
    HANDLE source = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (source == INVALID_HANDLE_VALUE) {
      *error = GetLastError();
      return false;
    }
    bool sourceFailed = false;
    bool copied = CopyFromHandle(source, backup, &sourceFailed);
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
  return true;
}

// Set by an undo step that fails for a reason of ours rather than a Windows error.
const wchar_t* g_UndoReason = nullptr;

bool RetryUntilDone(bool (*undo)(const UndoRecord&, DWORD*), const UndoRecord& record) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kUndoTries; ++attempt) {
    if (attempt > 0) Sleep(kUndoRetryPauseMs);
    error = ERROR_SUCCESS;
    g_UndoReason = nullptr;
    if (undo(record, &error)) return true;
  }
  if (error == ERROR_SUCCESS && g_UndoReason) {
    NoteUndoFailureReason(record.path, g_UndoReason);
  } else {
    NoteUndoFailure(record.path, error);
  }
  return false;
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool UndoCreatedFolder(const UndoRecord& record, DWORD* error) {
  if (RemoveDirectoryW(record.path)) return true;
  *error = GetLastError();
  // Something that is not this run's keeps the folder: it stays, as intended.
  return Missing(*error) || *error == ERROR_DIR_NOT_EMPTY;
}

bool UndoCreatedFile(const UndoRecord& record, DWORD* error) {
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path)) return true;
  *error = GetLastError();
  return Missing(*error);
}

// The backup is opened through the held staging folder, never through a name that could have
// been pointed elsewhere, and copied back byte for byte.
bool UndoKeptFile(const UndoRecord& record, DWORD* error) {
  int index = static_cast<int>(&record - g_Journal);
  wchar_t name[32];
  if (!BackupName(index, name, 32)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  HANDLE backup = OpenInHeldFolder(g_StagingHold, name, GENERIC_READ, FILE_SHARE_READ, false);
  if (backup == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  bool restored = false;
  SetFileAttributesW(record.path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(record.path) || Missing(GetLastError())) {
    restored = CopyFromHandle(backup, record.path);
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
  DeleteInHeldFolder(g_StagingHold, name, false);
  return true;
}

bool UndoCreatedKey(const UndoRecord& record, DWORD* error) {
  LONG status = RegDeleteKeyW(record.root, record.path);
  *error = static_cast<DWORD>(status);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

// The value as it reads now, compared with what was kept: a value that is already as it was (the
// write never happened) needs no write, which a key refusing writes could not take.
bool ValueIsAsKept(HKEY root, const wchar_t* subkey, const KeptValue& kept) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  BYTE data[kValueBytesCapacity];
  DWORD type = 0, bytes = kValueBytesCapacity;
  LONG status = RegQueryValueExW(key, kept.name, nullptr, &type, data, &bytes);
  RegCloseKey(key);
  if (!kept.existed) return status == ERROR_FILE_NOT_FOUND;
  return status == ERROR_SUCCESS && type == kept.type && bytes == kept.bytes && memcmp(data, kept.data, bytes) == 0;
}

bool UndoKeptValue(const UndoRecord& record, DWORD* error) {
  const KeptValue& kept = g_KeptValues[record.value];
  if (ValueIsAsKept(record.root, record.path, kept)) return true;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(record.root, record.path, 0, KEY_SET_VALUE, &key);
  if (status == ERROR_SUCCESS) {
    status = kept.existed ? RegSetValueExW(key, kept.name, 0, kept.type, kept.data, kept.bytes)
                          : RegDeleteValueW(key, kept.name);
    RegCloseKey(key);
  }
  *error = static_cast<DWORD>(status);
  return status == ERROR_SUCCESS || (!kept.existed && status == ERROR_FILE_NOT_FOUND);
}

bool UndoOne(const UndoRecord& record) {
  switch (record.kind) {
    case kCreatedFolder: return RetryUntilDone(UndoCreatedFolder, record);
    case kCreatedFile: return RetryUntilDone(UndoCreatedFile, record);
    case kKeptFile: return RetryUntilDone(UndoKeptFile, record);
    case kCreatedKey: return RetryUntilDone(UndoCreatedKey, record);
    case kKeptValue: return RetryUntilDone(UndoKeptValue, record);
  }
  return false;
}

}  // namespace

bool BeginUndoJournal() {
  g_JournalCount = 0;
  g_KeptValueCount = 0;
  g_JournalOpen = false;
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
  g_JournalOpen = true;
  return true;
}

bool NoteCreatedFolder(const wchar_t* path) {
  if (!NewRecord(kCreatedFolder, path)) return false;
  ++g_JournalCount;
  return true;
}

bool KeepFileBeforeChange(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (!Missing(error)) return FailStep(path, error);
    if (!NewRecord(kCreatedFile, path)) return false;
    ++g_JournalCount;
    return true;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  UndoRecord* record = NewRecord(kKeptFile, path);
  if (!record) return false;
  record->attributes = attributes;
  DWORD error = ERROR_SUCCESS;
  wchar_t failedPath[kPathCapacity];
  if (!MoveOrCopyToBackup(path, g_JournalCount, &error, failedPath)) return FailStep(failedPath, error);
  ++g_JournalCount;
  return true;
}

bool RemoveKeptFile(const wchar_t* path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  UndoRecord* record = NewRecord(kKeptFile, path);
  if (!record) return false;
  record->attributes = attributes;
  DWORD error = ERROR_SUCCESS;
  wchar_t failedPath[kPathCapacity];
  if (!MoveOrCopyToBackup(path, g_JournalCount, &error, failedPath)) return true;  // not kept: it stays
  ++g_JournalCount;
  // Copied rather than moved: the original goes now, or, when it is open, stays beside its
  // copy; the undo then finds it unchanged.
  DeleteFileW(path);
  return true;
}

bool KeepRegistryValues(HKEY root, const wchar_t* subkey, const wchar_t* const* names, int count) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) {
    UndoRecord* record = NewRecord(kCreatedKey, subkey);
    if (!record) return false;
    record->root = root;
    ++g_JournalCount;
    return true;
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
    if (g_KeptValueCount == kKeptValueCapacity) {
      FailStepReason(described, L"the undo journal has no room for another value, so it could not be kept");
      break;
    }
    KeptValue& kept = g_KeptValues[g_KeptValueCount];
    if (!BoundedCopy(kept.name, names[i])) {
      FailStep(described, ERROR_FILENAME_EXCED_RANGE);
      break;
    }
    kept.bytes = kValueBytesCapacity;
    status = RegQueryValueExW(key, names[i], nullptr, &kept.type, kept.data, &kept.bytes);
    kept.existed = status == ERROR_SUCCESS;
    if (!kept.existed && status != ERROR_FILE_NOT_FOUND) {
      FailStep(described, static_cast<DWORD>(status));  // too large to keep: not overwritten
      break;
    }
    UndoRecord* record = NewRecord(kKeptValue, subkey);
    if (!record) break;
    record->root = root;
    record->value = g_KeptValueCount++;
    ++g_JournalCount;
    ok = true;
  }
  RegCloseKey(key);
  return ok;
}

void UndoJournal() {
  while (g_JournalCount > 0) {
    --g_JournalCount;
    UndoOne(g_Journal[g_JournalCount]);
  }
  g_KeptValueCount = 0;
  g_JournalOpen = false;
}

void DiscardUndoJournal() {
  for (int i = 0; i < g_JournalCount; ++i) {
    wchar_t name[32];
    if (g_Journal[i].kind == kKeptFile && BackupName(i, name, 32)) {
      DeleteInHeldFolder(g_StagingHold, name, false);
    }
  }
  DeleteInHeldFolder(g_StagingHold, kBackupFolderName, true);
  g_JournalCount = 0;
  g_KeptValueCount = 0;
  g_JournalOpen = false;
}
