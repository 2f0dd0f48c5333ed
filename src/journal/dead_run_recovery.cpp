#include "journal/dead_run_recovery.h"

#include <shlwapi.h>
#include <wchar.h>

#include "base/bounded.h"
#include "log/install_log.h"
#include "journal/journal_file.h"
#include "journal/journal_undo.h"
#include "base/module_path.h"
#include "base/path_capacity.h"
#include "identity/product_identity.h"
#include "identity/run_presence.h"
#include "files/held_folder.h"
#include "files/entry_open.h"

namespace {

constexpr int kStemCapacity = 64;
constexpr int kStems = 3;
constexpr int kNamesPerPass = 32;
constexpr int kPasses = 8;

struct Stem {
  wchar_t text[kStemCapacity];
  bool workingFolder;  // the uninstaller's: scheduled for the restart when it cannot go now
};

bool StemOf(const wchar_t* fileName, wchar_t* stem, size_t capacity) {
  if (!fileName) return false;
  if (!BoundedCopy(stem, capacity, PathFindFileNameW(fileName))) return false;
  PathRemoveExtensionW(stem);
  return stem[0] != L'\0';
}

// The names of what is in folder (by name: only listed here; every deletion goes through the
// held folder), at most kNamesPerPass of them, "." and ".." left out.
int ListFolder(const wchar_t* folder, wchar_t (*names)[kPathCapacity], bool* folders) {
  wchar_t pattern[kPathCapacity];
  if (!JoinPath(pattern, folder, L"*")) return 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    if (!BoundedCopy(names[count], kPathCapacity, data.cFileName)) continue;
    folders[count] = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                     (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    ++count;
  } while (count < kNamesPerPass && FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

// Deletes what is in <held>\<sub> (one level: the run's own folders hold no deeper ones), then
// the folder itself when that left it empty. sub empty: the held folder's own entries.
void EmptyFolder(const HeldFolder& held, const wchar_t* folder, const wchar_t* sub) {
  wchar_t names[kNamesPerPass][kPathCapacity];  // on the stack: it calls itself for a folder inside
  bool folders[kNamesPerPass];
  wchar_t listed[kPathCapacity];
  if (sub[0] == L'\0' ? !BoundedCopy(listed, folder) : !JoinPath(listed, folder, sub)) return;
  // Passes, since a listing holds only so many names; one that deletes nothing ends it.
  for (int pass = 0; pass < kPasses; ++pass) {
    int count = ListFolder(listed, names, folders);
    bool deleted = false;
    for (int i = 0; i < count; ++i) {
      wchar_t relative[kPathCapacity];
      if (sub[0] == L'\0' ? !BoundedCopy(relative, names[i]) : !JoinPath(relative, sub, names[i])) continue;
      // The journal goes last: while anything is left, the next run must still know it is finished.
      if (sub[0] == L'\0' && _wcsicmp(names[i], kJournalFileName) == 0) continue;
      if (folders[i] && sub[0] == L'\0') EmptyFolder(held, folder, names[i]);
      if (DeleteInHeldFolder(held, relative, folders[i] ? EntryKind::kFolder : EntryKind::kFile)) deleted = true;
    }
    if (!deleted) break;
  }
}

void ScheduleAtRestart(const wchar_t* path) { MoveFileExW(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }

// What is left in a working folder that could not go now (its program still runs), and the
// folder, deleted at the next restart: the files first, the folder after them.
void ScheduleLeftovers(const wchar_t* folder) {
  wchar_t names[kNamesPerPass][kPathCapacity];
  bool folders[kNamesPerPass];
  int count = ListFolder(folder, names, folders);
  for (int i = 0; i < count; ++i) {
    wchar_t path[kPathCapacity];
    if (!folders[i] && JoinPath(path, folder, names[i])) ScheduleAtRestart(path);
  }
  ScheduleAtRestart(folder);
}

// An unfinished journal undone as the failed run would have undone it. False when a record could
// not be undone: then the folder stays as it is, kept copies and all, for the next run.
bool UndoUnfinishedJournal(const HeldFolder& held, const wchar_t* folder, Journal* journal, UndoWork* work) {
  Failure failure;
  if (!OpenJournalFile(held, journal, &failure)) return true;  // journal-less: staging or the wizard was under way
  bool undoneWhole = true;
  if (ReadJournalState(*journal) == kJournalOpen) {
    int steps = CountJournalRecords(journal);
    LogLine(L"an earlier run ended before it finished; undoing its %d steps from %s", steps, folder);
    failure.step = L"undo an earlier run";
    int failures = UndoJournalFile(held, journal, work, &failure);
    undoneWhole = failures == 0;
    if (undoneWhole) {
      LogLine(L"undone: the earlier run's changes are gone");
    } else {
      LogLine(L"undone, except %d steps; their kept copies stay in %s", failures, folder);
    }
  }
  CloseJournalFile(journal);
  return undoneWhole;
}

// What one folder's recovery works in: its hold, its journal, its undo.
struct Recovery {
  HeldFolder held;
  Journal journal;
  UndoWork work;
};

void RecoverFolder(const wchar_t* folder, bool workingFolder, Recovery* recovery) {
  // A wizard that waits for its user holds no mutex: its folder is alive, not left.
  if (LiveRunOwns(folder)) {
    LogLine(L"left the folder of a run still under way: %s", folder);
    return;
  }
  HeldFolder& held = recovery->held;
  Failure failure;
  failure.step = L"open an earlier run's folder (left as it is)";
  if (!HoldFolder(folder, &held, &failure)) {
    // A link, or a folder that cannot be opened: never followed, never touched. Named by the
    // folder left, whichever of its opens failed.
    Fail(&failure, folder, failure.error);
    LogFailure(failure);
    return;
  }
  if (!UndoUnfinishedJournal(held, folder, &recovery->journal, &recovery->work)) {
    ReleaseHeldFolder(&held, false);
    return;
  }
  EmptyFolder(held, folder, L"");
  DeleteInHeldFolder(held, kJournalFileName, EntryKind::kFile);
  ReleaseHeldFolder(&held, true);
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    LogLine(L"removed an earlier run's folder %s", folder);
    return;
  }
  LogFailure(FailureOf(workingFolder ? L"remove an earlier run's folder (removed at the next restart)"
                                     : L"remove an earlier run's folder (left for the next run)",
                       folder, ERROR_DIR_NOT_EMPTY));
  if (workingFolder) ScheduleLeftovers(folder);
}

// Every folder of the temporary folder with one of the stems' names (so many a run; the next run
// takes the rest).
void RecoverFoldersOf(const wchar_t* temp, const Stem& stem, Recovery* recovery) {
  wchar_t pattern[kPathCapacity];
  if (!BoundedFormat(pattern, kPathCapacity, L"%s%s*", temp, stem.text)) return;
  wchar_t found[kNamesPerPass][kPathCapacity];
  int count = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsRunFolderName(data.cFileName, stem.text)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      LogLine(L"left an earlier run's folder as it is: %s%s is a link", temp, data.cFileName);
      continue;
    }
    if (BoundedFormat(found[count], kPathCapacity, L"%s%s", temp, data.cFileName)) ++count;
  } while (count < kNamesPerPass && FindNextFileW(find, &data));
  FindClose(find);
  for (int i = 0; i < count; ++i) RecoverFolder(found[i], stem.workingFolder, recovery);
}

}  // namespace

bool IsRunFolderName(const wchar_t* name, const wchar_t* stem) {
  size_t length = wcslen(stem);
  if (_wcsnicmp(name, stem, length) != 0) return false;
  const wchar_t* rest = name + length;
  if (*rest == L'\0') return true;
  if (*rest != L'.') return false;
  for (int i = 1; i <= 8; ++i) {
    const wchar_t c = rest[i];
    const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
    if (!hex) return false;
  }
  return rest[9] == L'\0';
}

void RecoverDeadRuns(const wchar_t* uninstallerFileName) {
  wchar_t temp[kPathCapacity];
  DWORD tempLength = GetTempPathW(kPathCapacity, temp);
  if (tempLength == 0 || tempLength >= kPathCapacity) return;

  Recovery recovery;  // the recoveries run one at a time
  Stem stems[kStems] = {};
  int count = 0;
  wchar_t module[kLongPathCapacity];
  if (OwnModulePath(module, kLongPathCapacity) && StemOf(module, stems[count].text, kStemCapacity)) ++count;
  if (BoundedCopy(stems[count].text, kStemCapacity, kSetupProgramStem)) ++count;
  if (StemOf(uninstallerFileName, stems[count].text, kStemCapacity)) {
    stems[count].workingFolder = true;
    ++count;
  }
  for (int i = 0; i < count; ++i) {
    // Each stem once, the uninstaller's marked as such wherever it is in the list.
    bool earlier = false;
    for (int j = 0; j < count; ++j) {
      if (_wcsicmp(stems[i].text, stems[j].text) != 0) continue;
      if (j < i) earlier = true;
      if (stems[j].workingFolder) stems[i].workingFolder = true;
    }
    if (!earlier) RecoverFoldersOf(temp, stems[i], &recovery);
  }
}
