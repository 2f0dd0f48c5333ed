#pragma once
// The undo journal on disk: "<staging folder>\undo-journal", so that a run killed at any moment
// (or a power cut) leaves what the next run needs to undo it.
//
// The file is a header block followed by one block per record, each record written and flushed
// before the step it guards. A record carries everything its undo needs (the path, a kept file's
// attributes, a registry value's type and bytes); the kept copy itself is "backup\<record>".
// A record's state and the journal's state are rewritten in place, a four-byte write at the
// start of a sector, and flushed: that is how an undo marks its progress, so that an undo ended
// half-way is taken up again where it stopped. A record whose checksum does not match (the
// write of a power cut) ends the journal: its step never started.
#include <windows.h>

#include "base/failure.h"
#include "base/path_capacity.h"
#include "files/entry_open.h"

inline constexpr wchar_t kJournalFileName[] = L"undo-journal";
// The folder inside the staging folder where the kept copies go.
inline constexpr wchar_t kBackupFolderName[] = L"backup";

enum JournalState : DWORD {
  kJournalOpen = 1,       // the run may have changed things
  kJournalCommitted = 2,  // the installation stands; the kept copies may go
  kJournalUndone = 3,     // every record was undone (or could not be, and was named)
};

enum UndoKind : DWORD {
  kUndoCreatedFolder = 1,  // removed when empty
  kUndoCreatedFile = 2,    // deleted
  kUndoKeptFile = 3,       // put back from backup\<record> with its attributes
  kUndoCreatedKey = 4,     // deleted
  kUndoKeptValue = 5,      // written back, or deleted when there was none
};

enum RecordState : DWORD {
  kRecordWritten = 1,  // on disk; for a kept file, its copy is not yet complete
  kRecordKept = 2,     // the kept copy is complete and on disk: the step may change the original
  kRecordUndone = 3,   // nothing more to do for it
};

inline constexpr DWORD kJournalBlock = 4096;
inline constexpr int kValueNameCapacity = 64;
inline constexpr DWORD kValueBytesCapacity = 2048;

// One block of the file.
struct UndoRecord {
  DWORD checksum;  // of everything after the state, with the record's number
  DWORD state;     // RecordState
  DWORD kind;      // UndoKind
  DWORD attributes;  // of a kept file
  DWORD root;        // the predefined key of the registry records
  DWORD existed;     // a kept value: whether there was one
  DWORD type;
  DWORD bytes;
  wchar_t path[kPathCapacity];  // file or folder; the subkey of the registry records
  wchar_t name[kValueNameCapacity];
  BYTE data[kValueBytesCapacity];
  BYTE unused[kJournalBlock - 32 - kPathCapacity * sizeof(wchar_t) - kValueNameCapacity * sizeof(wchar_t) -
              kValueBytesCapacity];
};
static_assert(sizeof(UndoRecord) == kJournalBlock, "one record a block");

// The journal file of one run, open: its handle, its path (what its failures name) and the block
// its own calls work in (a header being made, a record counted, a torn copy), owned by the job
// that keeps or undoes the journal.
struct Journal {
  HANDLE file = INVALID_HANDLE_VALUE;
  wchar_t path[kLongPathCapacity] = L"";
  UndoRecord block;
};

// "backup\<n>", relative to the staging folder.
bool BackupName(int record, wchar_t* name, size_t capacity);

// Creates the journal in the held staging folder with its header (open), flushed; it reads and
// writes. False, with the failure, otherwise.
bool CreateJournalFile(const HeldFolder& staging, Journal* journal, Failure* failure);

// Opens the journal of a held folder; false, with the failure, when there is none or it cannot be
// opened.
bool OpenJournalFile(const HeldFolder& staging, Journal* journal, Failure* failure);

// Lets the journal go; nothing when none is open.
void CloseJournalFile(Journal* journal);

// The journal's state; 0 when its header is not whole (it was being created).
DWORD ReadJournalState(const Journal& journal);

// Writes record number index (its checksum made here) and flushes it. False with the failure.
bool AppendJournalRecord(Journal* journal, int index, UndoRecord* record, Failure* failure);

// Reads record number index; false when there is none there or it is not whole.
bool ReadJournalRecord(const Journal& journal, int index, UndoRecord* record);

// How many whole records the journal holds, counted from the first.
int CountJournalRecords(Journal* journal);

// The record's state, or the journal's, rewritten and flushed. False with the failure.
bool MarkJournalRecord(const Journal& journal, int index, DWORD state, Failure* failure);
bool MarkJournal(const Journal& journal, DWORD state, Failure* failure);

// A record's registry root as stored and back; only the two predefined keys the product writes.
DWORD StoredRoot(HKEY root);
HKEY RootFromStored(DWORD stored);
