#include "journal/journal_file.h"

#include <string.h>

#include "base/bounded.h"
#include "journal/journal_seam.h"

namespace {

// The header block: what the file is, then the journal's state.
constexpr char kMagic[16] = "QuillonUndo 1";
constexpr DWORD kStateOffset = 16;
constexpr DWORD kRecordStateOffset = 4;  // UndoRecord::state
// What a write cut by a power cut may leave of a record: its first sector, the rest zeros.
constexpr DWORD kTornBytes = 512;

// FNV-1a over the record after its state, seeded with its number, so that a block of another
// record or of zeros never passes for it.
DWORD Checksum(const UndoRecord& record, int index) {
  DWORD hash = 2166136261u ^ static_cast<DWORD>(index);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
  for (DWORD i = 8; i < kJournalBlock; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

LONGLONG RecordOffset(int index) { return static_cast<LONGLONG>(index + 1) * kJournalBlock; }

bool WriteAt(HANDLE file, LONGLONG offset, const void* bytes, DWORD count) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD written = 0;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !WriteFile(file, bytes, count, &written, nullptr)) {
    return false;
  }
  if (written != count) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return true;
}

bool ReadAt(HANDLE file, LONGLONG offset, void* bytes, DWORD count) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, bytes, count, &got, nullptr) &&
         got == count;
}

bool WriteFlushed(HANDLE file, LONGLONG offset, const void* bytes, DWORD count) {
  return WriteAt(file, offset, bytes, count) && FlushFileBuffers(file);
}

}  // namespace

bool BackupName(int record, wchar_t* name, size_t capacity) {
  return BoundedFormat(name, capacity, L"%s\\%d", kBackupFolderName, record);
}

HANDLE CreateJournalFile(const HeldFolder& staging) {
  HANDLE journal = CreateInHeldFolder(staging, kJournalFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ);
  if (journal == INVALID_HANDLE_VALUE) return journal;
  static BYTE header[kJournalBlock];  // zeros after the magic and the state
  memcpy(header, kMagic, sizeof kMagic);
  DWORD state = kJournalOpen;
  memcpy(header + kStateOffset, &state, sizeof state);
  if (!WriteFlushed(journal, 0, header, kJournalBlock)) {
    DWORD error = GetLastError();
    CloseHandle(journal);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return journal;
}

HANDLE OpenJournalFile(const HeldFolder& staging) {
  return OpenInHeldFolder(staging, kJournalFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, false);
}

DWORD ReadJournalState(HANDLE journal) {
  BYTE header[kStateOffset + sizeof(DWORD)];
  if (!ReadAt(journal, 0, header, sizeof header) || memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
  DWORD state = 0;
  memcpy(&state, header + kStateOffset, sizeof state);
  return state >= kJournalOpen && state <= kJournalUndone ? state : 0;
}

bool AppendJournalRecord(HANDLE journal, int index, UndoRecord* record) {
  record->checksum = Checksum(*record, index);
  if (AtJournalMoment(kMomentRecord, index) == kSeamTearRecord) {
    // The file grown to the whole block, as its size may reach the disk, with only the first
    // sector's bytes in it.
    static UndoRecord torn;
    memset(&torn, 0, sizeof torn);
    memcpy(&torn, record, kTornBytes);
    WriteAt(journal, RecordOffset(index), &torn, kJournalBlock);
    AtJournalMoment(kMomentTorn, index);
  }
  if (!WriteFlushed(journal, RecordOffset(index), record, kJournalBlock)) return false;
  AtJournalMoment(kMomentStep, index);
  return true;
}

bool ReadJournalRecord(HANDLE journal, int index, UndoRecord* record) {
  if (!ReadAt(journal, RecordOffset(index), record, kJournalBlock)) return false;
  if (record->checksum != Checksum(*record, index)) return false;
  if (record->kind < kUndoCreatedFolder || record->kind > kUndoKeptValue) return false;
  // Texts that were whole when written; never read past them.
  record->path[kPathCapacity - 1] = L'\0';
  record->name[kValueNameCapacity - 1] = L'\0';
  return record->bytes <= kValueBytesCapacity;
}

int CountJournalRecords(HANDLE journal) {
  static UndoRecord record;  // one block; the callers run one at a time
  int count = 0;
  while (ReadJournalRecord(journal, count, &record)) ++count;
  return count;
}

bool MarkJournalRecord(HANDLE journal, int index, DWORD state) {
  return WriteFlushed(journal, RecordOffset(index) + kRecordStateOffset, &state, sizeof state);
}

bool MarkJournal(HANDLE journal, DWORD state) { return WriteFlushed(journal, kStateOffset, &state, sizeof state); }

DWORD StoredRoot(HKEY root) { return root == HKEY_CURRENT_USER ? 1 : 2; }

HKEY RootFromStored(DWORD stored) { return stored == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
