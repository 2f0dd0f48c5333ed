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

bool WriteAt(const Journal& journal, LONGLONG offset, const void* bytes, DWORD count, Failure* failure) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD written = 0;
  if (!SetFilePointerEx(journal.file, at, nullptr, FILE_BEGIN) ||
      !WriteFile(journal.file, bytes, count, &written, nullptr)) {
    return Fail(failure, journal.path, GetLastError());
  }
  if (written != count) return Fail(failure, journal.path, ERROR_DISK_FULL);
  return true;
}

bool ReadAt(HANDLE file, LONGLONG offset, void* bytes, DWORD count) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, bytes, count, &got, nullptr) &&
         got == count;
}

bool WriteFlushed(const Journal& journal, LONGLONG offset, const void* bytes, DWORD count, Failure* failure) {
  if (!WriteAt(journal, offset, bytes, count, failure)) return false;
  return FlushFileBuffers(journal.file) || Fail(failure, journal.path, GetLastError());
}

}  // namespace

bool BackupName(int record, wchar_t* name, size_t capacity) {
  return BoundedFormat(name, capacity, L"%s\\%d", kBackupFolderName, record);
}

bool CreateJournalFile(const HeldFolder& staging, Journal* journal, Failure* failure) {
  if (!JoinPath(journal->path, staging.path, kJournalFileName)) journal->path[0] = L'\0';
  if (!CreateInHeldFolder(staging, kJournalFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &journal->file,
                          failure)) {
    return false;
  }
  // Zeros after the magic and the state.
  BYTE* header = reinterpret_cast<BYTE*>(&journal->block);
  memset(header, 0, kJournalBlock);
  memcpy(header, kMagic, sizeof kMagic);
  DWORD state = kJournalOpen;
  memcpy(header + kStateOffset, &state, sizeof state);
  if (WriteFlushed(*journal, 0, header, kJournalBlock, failure)) return true;
  CloseJournalFile(journal);
  return false;
}

bool OpenJournalFile(const HeldFolder& staging, Journal* journal, Failure* failure) {
  if (!JoinPath(journal->path, staging.path, kJournalFileName)) journal->path[0] = L'\0';
  return OpenInHeldFolder(staging, kJournalFileName, EntryKind::kFile, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                          &journal->file, failure);
}

void CloseJournalFile(Journal* journal) {
  if (journal->file != INVALID_HANDLE_VALUE) CloseHandle(journal->file);
  journal->file = INVALID_HANDLE_VALUE;
}

DWORD ReadJournalState(const Journal& journal) {
  BYTE header[kStateOffset + sizeof(DWORD)];
  if (!ReadAt(journal.file, 0, header, sizeof header) || memcmp(header, kMagic, sizeof kMagic) != 0) return 0;
  DWORD state = 0;
  memcpy(&state, header + kStateOffset, sizeof state);
  return state >= kJournalOpen && state <= kJournalUndone ? state : 0;
}

bool AppendJournalRecord(Journal* journal, int index, UndoRecord* record, Failure* failure) {
  record->checksum = Checksum(*record, index);
  if (AtJournalMoment(kMomentRecord, index) == kSeamTearRecord) {
    // The file grown to the whole block, as its size may reach the disk, with only the first
    // sector's bytes in it.
    UndoRecord& torn = journal->block;
    memset(&torn, 0, sizeof torn);
    memcpy(&torn, record, kTornBytes);
    Failure ignored;  // a torn write is what is tried here: what it left is the point
    WriteAt(*journal, RecordOffset(index), &torn, kJournalBlock, &ignored);
    AtJournalMoment(kMomentTorn, index);
  }
  if (!WriteFlushed(*journal, RecordOffset(index), record, kJournalBlock, failure)) return false;
  AtJournalMoment(kMomentStep, index);
  return true;
}

bool ReadJournalRecord(const Journal& journal, int index, UndoRecord* record) {
  if (!ReadAt(journal.file, RecordOffset(index), record, kJournalBlock)) return false;
  if (record->checksum != Checksum(*record, index)) return false;
  if (record->kind < kUndoCreatedFolder || record->kind > kUndoKeptValue) return false;
  // Texts that were whole when written; never read past them.
  record->path[kPathCapacity - 1] = L'\0';
  record->name[kValueNameCapacity - 1] = L'\0';
  return record->bytes <= kValueBytesCapacity;
}

int CountJournalRecords(Journal* journal) {
  int count = 0;
  while (ReadJournalRecord(*journal, count, &journal->block)) ++count;
  return count;
}

bool MarkJournalRecord(const Journal& journal, int index, DWORD state, Failure* failure) {
  return WriteFlushed(journal, RecordOffset(index) + kRecordStateOffset, &state, sizeof state, failure);
}

bool MarkJournal(const Journal& journal, DWORD state, Failure* failure) {
  return WriteFlushed(journal, kStateOffset, &state, sizeof state, failure);
}

DWORD StoredRoot(HKEY root) { return root == HKEY_CURRENT_USER ? 1 : 2; }

HKEY RootFromStored(DWORD stored) { return stored == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
