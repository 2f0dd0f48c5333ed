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
#include "files/held_folder.h"
#include "files/entry_open.h"
#include "files/restart_operations.h"
#include "files/run_mark.h"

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
// held folder), at most limit of them, "." and ".." left out.
int ListFolder(const wchar_t* folder, wchar_t (*names)[kPathCapacity], bool* folders, int limit = kNamesPerPass) {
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
  } while (count < limit && FindNextFileW(find, &data));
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
      // The journal and the mark go last: while anything is left, the next run must still know the
      // folder as ours, and whether it is finished.
      if (sub[0] == L'\0' && (_wcsicmp(names[i], kJournalFileName) == 0 || _wcsicmp(names[i], kRunMarkFileName) == 0)) {
        continue;
      }
      if (folders[i] && sub[0] == L'\0') EmptyFolder(held, folder, names[i]);
      if (DeleteInHeldFolder(held, relative, folders[i] ? EntryKind::kFolder : EntryKind::kFile)) deleted = true;
    }
    if (!deleted) break;
  }
}

// Whether the mark is all that is left in folder (by name: only listed here).
bool OnlyTheMarkLeft(const wchar_t* folder) {
  wchar_t names[2][kPathCapacity];
  bool folders[2];
  return ListFolder(folder, names, folders, 2) == 1 && _wcsicmp(names[0], kRunMarkFileName) == 0;
}

// What is left in a working folder that could not go now (its program still runs), and the
// folder, deleted at the next restart: the files first, the folder after them.
void ScheduleLeftovers(const wchar_t* folder) {
  wchar_t names[kNamesPerPass][kPathCapacity];
  bool folders[kNamesPerPass];
  int count = ListFolder(folder, names, folders);
  for (int i = 0; i < count; ++i) {
    wchar_t path[kPathCapacity];
    if (!folders[i] && JoinPath(path, folder, names[i])) ScheduleRemovalAtRestart(path);
  }
  ScheduleRemovalAtRestart(folder);
}

// Whether path names the file this process runs from: by what the two open (volume and file
// index), since the journal and the module name may spell it differently.
bool IsOwnImage(const wchar_t* path) {
  wchar_t own[kLongPathCapacity];
  if (!OwnModulePath(own, kLongPathCapacity)) return false;
  BY_HANDLE_FILE_INFORMATION a = {}, b = {};
  auto identify = [](const wchar_t* name, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool read = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return read;
  };
  return identify(path, &a) && identify(own, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// Whether path lies inside folder (any case).
bool Inside(const wchar_t* path, const wchar_t* folder) {
  const size_t length = wcslen(folder);
  return length != 0 && _wcsnicmp(path, folder, length) == 0 && path[length] == L'\\';
}

// A killed run that had installed this very program (the installed uninstaller, started before
// the run's entry was written): its running file cannot be deleted. It is deleted at the next
// restart instead, and so are the folders the run made that hold it, the innermost first; their
// records are marked undone, so that the rest of the undo, and the folder's removal, go on. True
// when it was so.
bool DeferOwnImage(Journal* journal, UndoWork* work) {
  UndoRecord& record = work->record;
  int image = CountJournalRecords(journal) - 1;
  for (; image >= 0; --image) {
    if (ReadJournalRecord(*journal, image, &record) && record.state != kRecordUndone &&
        record.kind == kUndoCreatedFile && IsOwnImage(record.path)) {
      break;
    }
  }
  if (image < 0) return false;
  wchar_t path[kPathCapacity];
  if (!BoundedCopy(path, record.path) || !ScheduleRemovalAtRestart(path)) return false;
  Failure unmarked;  // a mark that does not reach the disk only means the next run schedules it again
  MarkJournalRecord(*journal, image, kRecordUndone, &unmarked);
  LogLine(L"this program's own file %s, which that run made, is deleted at the next restart", path);
  for (int index = image - 1; index >= 0; --index) {
    if (!ReadJournalRecord(*journal, index, &record) || record.state == kRecordUndone ||
        record.kind != kUndoCreatedFolder || !Inside(path, record.path) || !ScheduleRemovalAtRestart(record.path)) {
      continue;
    }
    MarkJournalRecord(*journal, index, kRecordUndone, &unmarked);
    LogLine(L"the folder %s, which that run made, goes at the next restart when it is empty then", record.path);
  }
  return true;
}

// An unfinished journal undone as the failed run would have undone it. False when a record could
// not be undone: then the folder stays as it is, kept copies and all, for the next run.
// *ownImageAtRestart is set when this program's own file, made by that run, goes at the restart.
bool UndoUnfinishedJournal(const HeldFolder& held, const wchar_t* folder, Journal* journal, UndoWork* work,
                           bool* ownImageAtRestart) {
  Failure failure;
  if (!OpenJournalFile(held, journal, &failure)) return true;  // journal-less: staging or the wizard was under way
  bool undoneWhole = true;
  if (ReadJournalState(*journal) == kJournalOpen) {
    int steps = CountJournalRecords(journal);
    LogLine(L"an earlier run ended before it finished; undoing its %d steps from %s", steps, folder);
    if (DeferOwnImage(journal, work)) *ownImageAtRestart = true;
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
  bool ownImageAtRestart = false;  // this program's own file, made by a killed run, goes at the restart
};

// Whether the uninstaller file in a folder of a released program's name is one of ours: its
// version block names the product and its maker. Read as data, never run.
bool HoldsOurUninstaller(const wchar_t* folder, const wchar_t* uninstallerFileName) {
  wchar_t path[kPathCapacity];
  if (!uninstallerFileName || !JoinPath(path, folder, uninstallerFileName)) return false;
  HMODULE image = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!image) return false;
  bool ours = false;
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
  const wchar_t* block = loaded ? static_cast<const wchar_t*>(LockResource(loaded)) : nullptr;
  if (block) {
    const size_t count = SizeofResource(image, found) / sizeof(wchar_t);
    auto holds = [&](const wchar_t* text) {
      const size_t length = wcslen(text) + 1;  // with its terminator: the whole value
      for (size_t i = 0; i + length <= count; ++i) {
        if (wmemcmp(block + i, text, length) == 0) return true;
      }
      return false;
    };
    ours = holds(QUILLON_VERSION_PRODUCT_NAME) && holds(kCompanyName);
  }
  FreeLibrary(image);
  return ours;
}

// What a folder in the temporary folder is to the recovery.
enum class Verdict {
  kNotOurs,        // left alone, whatever its name
  kRunning,        // ours, but its process still runs: left alone
  kStagingFolder,  // a dead run's: recovered
  kWorkingFolder,  // a dead uninstaller's working folder: recovered, scheduled when it cannot go now
};

// A folder with our mark is ours by it; a folder of a released program's name (which carries no
// mark) only when what is in it is ours: the journal's header, or our uninstaller.
Verdict Judge(const HeldFolder& held, const wchar_t* folder, const Stem* legacy, const wchar_t* uninstallerFileName,
              Journal* journal) {
  RunMark mark;
  if (ReadRunMark(held, &mark)) {
    if (RunMarkAlive(mark)) return Verdict::kRunning;  // this run's own as well
    return mark.program == RunProgram::kUninstaller ? Verdict::kWorkingFolder : Verdict::kStagingFolder;
  }
  if (!legacy) return Verdict::kNotOurs;
  Failure failure;
  bool ours = false;
  if (OpenJournalFile(held, journal, &failure)) {
    ours = ReadJournalState(*journal) != 0;
    CloseJournalFile(journal);
  }
  if (!ours) ours = HoldsOurUninstaller(folder, uninstallerFileName);
  if (!ours) return Verdict::kNotOurs;
  return legacy->workingFolder ? Verdict::kWorkingFolder : Verdict::kStagingFolder;
}

// One folder of the temporary folder, recovered when it is ours, else left as it is (and not
// named in the log: it is none of this program's business).
void RecoverFolder(const wchar_t* folder, const Stem* legacy, const wchar_t* uninstallerFileName, Recovery* recovery) {
  HeldFolder& held = recovery->held;
  Failure failure;
  if (!HoldFolder(folder, &held, &failure)) return;  // a link, or one that cannot be opened: never touched
  const Verdict verdict = Judge(held, folder, legacy, uninstallerFileName, &recovery->journal);
  if (verdict == Verdict::kNotOurs || verdict == Verdict::kRunning) {
    if (verdict == Verdict::kRunning) LogLine(L"left a running run's folder as it is: %s", folder);
    ReleaseHeldFolder(&held, false);
    return;
  }
  const bool workingFolder = verdict == Verdict::kWorkingFolder;
  if (!UndoUnfinishedJournal(held, folder, &recovery->journal, &recovery->work, &recovery->ownImageAtRestart)) {
    ReleaseHeldFolder(&held, false);
    return;
  }
  EmptyFolder(held, folder, L"");
  // The journal, then the mark once nothing else is left: while anything is, the next run still
  // knows the folder as ours.
  if (DeleteInHeldFolder(held, kJournalFileName, EntryKind::kFile) && OnlyTheMarkLeft(folder)) {
    DeleteInHeldFolder(held, kRunMarkFileName, EntryKind::kFile);
  }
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

// Which released program's folder name this is, if any.
const Stem* LegacyStemOf(const wchar_t* name, const Stem* stems, int count) {
  for (int i = 0; i < count; ++i) {
    if (IsRunFolderName(name, stems[i].text)) return &stems[i];
  }
  return nullptr;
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

bool RecoverDeadRuns(const wchar_t* uninstallerFileName) {
  wchar_t temp[kPathCapacity];
  DWORD tempLength = GetTempPathW(kPathCapacity, temp);
  if (tempLength == 0 || tempLength >= kPathCapacity) return false;

  // The names the released programs gave their folders, which carry no mark.
  Stem stems[kStems] = {};
  int count = 0;
  wchar_t module[kLongPathCapacity];
  if (OwnModulePath(module, kLongPathCapacity) && StemOf(module, stems[count].text, kStemCapacity)) ++count;
  if (BoundedCopy(stems[count].text, kStemCapacity, kSetupProgramStem)) ++count;
  if (StemOf(uninstallerFileName, stems[count].text, kStemCapacity)) {
    stems[count].workingFolder = true;
    ++count;
  }
  // A stem that is also the uninstaller's is the uninstaller's, wherever it is in the list.
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < count; ++j) {
      if (stems[j].workingFolder && _wcsicmp(stems[i].text, stems[j].text) == 0) stems[i].workingFolder = true;
    }
  }

  // Every plain folder of the temporary folder is looked at, whatever its name, and judged when
  // it is held; one that is ours goes while the listing goes on.
  wchar_t pattern[kPathCapacity];
  if (!BoundedFormat(pattern, kPathCapacity, L"%s*", temp)) return false;  // the folder ends in its separator
  Recovery recovery;  // the recoveries run one at a time
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;  // a link is never followed, whatever its name
    }
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    wchar_t folder[kPathCapacity];
    wchar_t mark[kPathCapacity];
    if (!BoundedFormat(folder, kPathCapacity, L"%s%s", temp, data.cFileName) || !JoinPath(mark, folder, kRunMarkFileName)) {
      continue;
    }
    const Stem* legacy = LegacyStemOf(data.cFileName, stems, count);
    // Only a look, so that another program's folder is not even held: one without a mark and
    // without a released program's name is none of ours.
    if (!legacy && GetFileAttributesW(mark) == INVALID_FILE_ATTRIBUTES) continue;
    RecoverFolder(folder, legacy, uninstallerFileName, &recovery);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return recovery.ownImageAtRestart;
}
