// The killed runs: a quiet run of a test copy of the setup program (tests/e2e/stops/, the product
// with journal_stop.cpp) stops at a chosen moment of its undo journal and is ended hard with
// TerminateProcess; then the next run, and the machine it leaves is checked byte for byte.
//
//   crash-over      over an earlier installation, killed at a moment of the table; a second test
//                   copy stops at its own first record, after its recovery: the earlier product
//                   exactly; then the product itself: the new one exactly, nothing left in %TEMP%
//   crash-first     the same on a machine without the product
//   crash-undo      an over-installation that fails (a component held open), killed in its undo
//   crash-recovery  killed, then the next run killed in its recovery's undo, then as above
//   crash-power     a record written in part and never flushed (a power cut), then as above
//   crash-torn      a record torn by the driver on both sides of every field its undo needs, and
//                   garbage in its block: the next run undoes exactly the whole records before it
//   crash-power-cut killed, then a power cut that loses every byte not flushed (power-cut-road.sh
//                   puts Program Files and the temporary folder on such a disk), then as above
//   crash-uninstall killed over an earlier installation, then its registered quiet removal; the
//                   next run removes the removal's working folder
//   crash-renamed   the program renamed setup.exe, killed at moments of the table beside other
//                   programs' folders of the names the released programs used; then the product,
//                   the program renamed install.exe or the registered removal: the killed run's
//                   folder is recovered exactly, nothing else of ours is left, and the other
//                   folders are as they were
//   crash-clean     the roads that end 0 (quiet installation, repair, over-installation, removal,
//                   recoveries of kills) one after another: nothing of ours pending for the restart
//   crash-own-image a first installation killed before its entry is written, then its installed
//                   uninstaller: it undoes the run but for its own running file (at the restart)
//   crash-all       every moment of every road (local only: --road=crash-all); prints the figures
//
// A run killed after the commit mark ("committed") has installed: its journal says committed, and
// the next run removes its folder without undoing anything.
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "install/machine_snapshot.h"
#include "journal/journal_file.h"
#include "support/earlier_installation.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/pending_renames.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

constexpr wchar_t kStoppedEvent[] = L"QuillonJournalStopped";

std::wstring StopsExe() { return BuildPath(L"tests\\e2e\\stops\\Quillon_Setup.exe"); }
std::wstring ProductExe() { return BuildPath(L"Quillon_Setup.exe"); }
std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\quillon crash.log"; }

MachineSnapshot MachineState() {
  return TakeSnapshot({VendorFolder(), StartMenuShortcut(), DesktopShortcut()}, kUninstallKey);
}

// Set by the power-cut road: the machine's files lie on a disk that loses what was not flushed,
// so what the driver itself writes is flushed, and every kill is followed by a cut.
bool g_PowerCut = false;

bool WriteMaybeFlushed(const std::wstring& path, const std::string& bytes) {
  if (!g_PowerCut) return WriteAll(path, bytes);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = (bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) &&
            written == bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

// The machine put back as a snapshot holds it: folders before what is in them (the snapshot's
// order), each file's bytes and attributes, the entry's values.
void RestoreMachine(const MachineSnapshot& state) {
  CleanMachine();
  for (const auto& entry : state.entries) {
    const std::wstring& path = entry.first;
    if (path.back() == L'\\') {
      CreateDirectoryW(path.substr(0, path.size() - 1).c_str(), nullptr);
      SetFileAttributesW(path.substr(0, path.size() - 1).c_str(), entry.second.first);
    } else {
      std::string bytes(entry.second.second.begin(), entry.second.second.end());
      Check(WriteMaybeFlushed(path, bytes), "put back " + Narrow(path));
      SetFileAttributesW(path.c_str(), entry.second.first);
    }
  }
  if (!state.keyExists) return;
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  for (const auto& value : state.values) {
    RegSetValueExW(key, value.first.c_str(), 0, value.second.first, value.second.second.data(),
                   static_cast<DWORD>(value.second.second.size()));
  }
  if (key) RegCloseKey(key);
}

MachineSnapshot WithoutLinkBytes(MachineSnapshot state) {
  for (auto& entry : state.entries) {
    const std::wstring& path = entry.first;
    if (path.size() > 4 && _wcsicmp(path.c_str() + path.size() - 4, L".lnk") == 0) entry.second.second.clear();
  }
  return state;
}

std::set<std::wstring> LeftInTemp() {
  std::set<std::wstring> left = StagingFolders(L"Quillon_Setup");
  return left;
}

void ForgetStagingFolders() {
  for (const std::wstring& folder : StagingFolders(L"Quillon_Setup")) RemoveTree(folder);
}

// How a run ended.
struct RunEnd {
  bool stopped = false;  // at the moment asked for, then ended hard
  DWORD code = 99;
};

// program /quiet /log, with QUILLON_STOP_AT set for it alone when stopAt is given. A run that
// reaches its moment is ended hard at once, as an engine's time-out or a switch ends it.
RunEnd RunSetup(const std::wstring& exe, const wchar_t* stopAt) {
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, kStoppedEvent);
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", stopAt);
  DeleteFileW(LogPath().c_str());
  Process run = Run(L"\"" + exe + L"\" /quiet /log \"" + LogPath() + L"\"");
  SetEnvironmentVariableW(L"QUILLON_STOP_AT", nullptr);
  RunEnd end;
  if (run.handle) {
    HANDLE both[2] = {stopped, run.handle};
    DWORD which = WaitForMultipleObjects(2, both, FALSE, 60000);
    if (which == WAIT_OBJECT_0) {
      end.stopped = true;
      TerminateProcess(run.handle, 1);
    }
    end.code = AwaitExit(run, "the setup program");
  }
  CloseHandle(stopped);
  return end;
}

// Whole records in a killed run's journal (a header block, then a block each; a torn last one
// counts as none).
int JournalRecords(const std::wstring& staging) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW((staging + L"\\undo-journal").c_str(), GetFileExInfoStandard, &data)) return -1;
  return static_cast<int>(data.nFileSizeLow / 4096) - 1;
}

// The journal file as the tests know its layout: a header block that starts with the magic and
// holds the journal's state after it, then one UndoRecord a block. Spelled here, not taken from
// the program's code: the layout is what a later version must still read.
constexpr char kJournalMagic[16] = "QuillonUndo 1";
constexpr size_t kJournalStateOffset = 16;

struct JournalOnDisk {
  bool read = false;  // the file is there and its header whole
  DWORD state = 0;
  std::vector<UndoRecord> records;  // every whole block after the header, checked or not
};

JournalOnDisk ReadJournal(const std::wstring& staging) {
  JournalOnDisk journal;
  const std::vector<unsigned char> bytes = ReadAll(staging + L"\\" + kJournalFileName);
  if (bytes.size() < kJournalBlock || memcmp(bytes.data(), kJournalMagic, sizeof kJournalMagic) != 0) return journal;
  journal.read = true;
  memcpy(&journal.state, bytes.data() + kJournalStateOffset, sizeof journal.state);
  for (size_t at = kJournalBlock; at + kJournalBlock <= bytes.size(); at += kJournalBlock) {
    journal.records.emplace_back();
    memcpy(&journal.records.back(), bytes.data() + at, kJournalBlock);
  }
  return journal;
}

std::string StateName(DWORD state) {
  switch (state) {
    case kJournalOpen: return "open";
    case kJournalCommitted: return "committed";
    case kJournalUndone: return "undone";
  }
  return "state " + std::to_string(state);
}

// ---- The power cut (power-cut-road.sh) ----

// The drive of the disk that keeps what was written apart from what was flushed
// (tests/e2e/power_cut_disk): its control file ".power" at the root cuts the power when "cut" is
// written to it, and tells what is held unflushed and what the last cut dropped.
std::wstring PowerDisk() {
  wchar_t drive[16] = L"";
  DWORD length = GetEnvironmentVariableW(L"QUILLON_POWER_DISK", drive, 16);
  return length > 0 && length < 16 ? drive : L"";
}

struct DiskStatus {
  bool read = false;
  unsigned long long unflushedBytes = 0, unflushedFiles = 0, cuts = 0, droppedBytes = 0, droppedFiles = 0;
};

DiskStatus PowerDiskStatus(bool cut) {
  DiskStatus status;
  HANDLE control = CreateFileW((PowerDisk() + L"\\.power").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (control == INVALID_HANDLE_VALUE) return status;
  DWORD count = 0;
  bool ok = !cut || (WriteFile(control, "cut", 3, &count, nullptr) && count == 3);
  char text[160] = "";
  if (ok && SetFilePointer(control, 0, nullptr, FILE_BEGIN) == 0 &&
      ReadFile(control, text, sizeof text - 1, &count, nullptr)) {
    text[count] = '\0';
    status.read = sscanf(text, "unflushed %llu %llu cuts %llu dropped %llu %llu", &status.unflushedBytes,
                         &status.unflushedFiles, &status.cuts, &status.droppedBytes, &status.droppedFiles) == 5;
  }
  CloseHandle(control);
  return status;
}

// The power goes: every file of the disk is back to what its last flush left on it. The kill
// before it has ended the run, as the power would have. A file of the driver's, written and never
// flushed just before, must come back empty: a cut that keeps it would be no cut.
void CutPower(const std::string& at) {
  const std::wstring canary = PowerDisk() + L"\\written, never flushed";
  Check(WriteAll(canary, "lost at the cut"), at + ": a file written before the cut");
  const DiskStatus held = PowerDiskStatus(false);
  const DiskStatus cut = PowerDiskStatus(true);
  Check(cut.read && cut.cuts == held.cuts + 1 && cut.droppedFiles == held.unflushedFiles && cut.droppedFiles > 0,
        at + ": the power is cut");
  Check(Exists(canary) && ReadAll(canary).empty(), at + ": the cut lost what was not flushed");
  DeleteFileW(canary.c_str());
  printf("  %s: the power cut lost %llu bytes of %llu files\n", at.c_str(), cut.droppedBytes, cut.droppedFiles);
}

}  // namespace

void AwaitNoUninstaller() {
  for (int i = 0; i < 200; ++i, Sleep(100)) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (_wcsicmp(entry.szExeFile, L"Uninst.exe") == 0) running = true;
    }
    CloseHandle(snapshot);
    if (!running) return;
  }
  Check(false, "the uninstaller's working copy ended");
}

namespace {

// Every run folder of ours gone from the temporary folder, within a few seconds: the working copy
// has its folder removed once it has ended.
bool RunFoldersGone() {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(50)) {
    if (StagingFolders(L"Quillon_Setup").empty() && StagingFolders(L"Uninst").empty()) return true;
  }
  return false;
}

std::string ReadText(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// One moment of a road: where the first run stops, and where its next run (a recovery that is
// itself ended) stops when the road says so.
struct Moment {
  const wchar_t* first;
  const wchar_t* recovery;  // null: no second kill
  bool committed = false;   // past the commit mark: the killed run has installed, and that stays
};

struct Figures {
  int kills = 0;
  int undone = 0;       // next runs that found an unfinished journal and undid it
  int removedOnly = 0;  // next runs that found a finished or journal-less folder and removed it
  int restoredExactly = 0;
  int installedExactly = 0;
  int leftovers = 0;
};
Figures g_Figures;

void CountWhatTheNextRunFound(const std::string& log) {
  if (log.find("an earlier run ended before it finished") != std::string::npos) {
    ++g_Figures.undone;
  } else if (log.find("removed an earlier run's folder") != std::string::npos) {
    ++g_Figures.removedOnly;
  }
}

// The kill (and on the power-cut road the cut), any second kill in the recovery, then a test copy
// stopped at its own first record (after its recovery): the machine is before, or for a run
// killed after its commit mark as that run installed it; then the product: the machine is
// after, and nothing is left in the temporary folder. False when the first run never reached the
// moment.
bool KillAndRecover(const Moment& moment, const MachineSnapshot& before, const MachineSnapshot& after,
                    const std::wstring& heldOpen = L"") {
  const std::string at = Narrow(moment.first);
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!heldOpen.empty()) {
    // Shared with nobody, not even for reading: the run can neither keep it nor leave it to the
    // restart (one shared for reading is replaced then), so it fails there and undoes.
    held = CreateFileW(heldOpen.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(held != INVALID_HANDLE_VALUE, "hold " + Narrow(heldOpen) + " open");
  }
  RunEnd first = RunSetup(StopsExe(), moment.first);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  if (!first.stopped) {
    // Past the last moment of this road: the run finished by itself.
    printf("note [%s/%s] %s: not reached; the run ended with %lu\n", g_UiName.c_str(), g_Road.c_str(), at.c_str(),
           first.code);
    return false;
  }
  ++g_Figures.kills;
  if (g_PowerCut) CutPower(at);
  const std::set<std::wstring> killed = LeftInTemp();
  Check(killed.size() == 1, at + ": the killed run left its staging folder");
  const int records = killed.empty() ? -1 : JournalRecords(*killed.begin());
  // What the next run goes by: the journal's mark, as the killed run left it on the disk.
  const JournalOnDisk journal = killed.empty() ? JournalOnDisk{} : ReadJournal(*killed.begin());
  const DWORD wantState = moment.committed ? kJournalCommitted : kJournalOpen;
  Check(journal.read && journal.state == wantState, at + ": the killed run's journal is marked " +
                                                        StateName(wantState) + ", it is " +
                                                        (journal.read ? StateName(journal.state) : "not there"));

  if (moment.recovery) {
    RunEnd second = RunSetup(StopsExe(), moment.recovery);
    Check(second.stopped, at + ": the next run was stopped in its recovery at " + Narrow(moment.recovery));
    if (second.stopped) {
      ++g_Figures.kills;
      if (g_PowerCut) CutPower(at + ", then " + Narrow(moment.recovery));
    }
  }

  RunEnd probe = RunSetup(StopsExe(), L"record:0");
  Check(probe.stopped, at + ": the next run reached its own first record");
  const std::string log = ReadText(LogPath());
  CountWhatTheNextRunFound(log);
  const bool undid = log.find("an earlier run ended before it finished") != std::string::npos;
  MachineSnapshot restored = MachineState();
  bool same = false;
  if (moment.committed) {
    // The killed run's own shortcuts, whose bytes hold its files' times: compared by what they say.
    same = WithoutLinkBytes(restored) == WithoutLinkBytes(after);
    Check(same, at + ": after the next run's recovery the machine is as the killed run installed it\n" +
                    SnapshotDifference(WithoutLinkBytes(after), WithoutLinkBytes(restored)) + "log:\n" + log);
    Check(!undid && log.find("removed an earlier run's folder") != std::string::npos,
          at + ": the next run undid nothing of a committed run and removed its folder\nlog:\n" + log);
  } else {
    same = restored == before;
    Check(same, at + ": after the next run's recovery the machine is as before the killed run\n" +
                    SnapshotDifference(before, restored) + "log:\n" + log);
  }
  if (same) ++g_Figures.restoredExactly;
  Check(LeftInTemp().size() == 1, at + ": the next run's recovery left nothing but its own staging folder");

  RunEnd last = RunSetup(ProductExe(), nullptr);
  Check(!last.stopped && last.code == 0, at + ": the product then installs, exit " + std::to_string(last.code));
  // A shortcut records its target's file times, which differ from one installation to the next:
  // compared by what it says instead.
  MachineSnapshot installed = WithoutLinkBytes(MachineState());
  const bool exact = installed == WithoutLinkBytes(after);
  CheckShortcut(StartMenuShortcut());
  CheckShortcut(DesktopShortcut());
  if (exact) ++g_Figures.installedExactly;
  Check(exact, at + ": the machine is as an uninterrupted installation leaves it\n" +
                   SnapshotDifference(WithoutLinkBytes(after), installed));
  const std::set<std::wstring> left = LeftInTemp();
  g_Figures.leftovers += static_cast<int>(left.size());
  Check(left.empty(), at + ": no staging folder is left");
  printf("[%s/%s] %s%s%s: killed with %d record blocks on disk, the journal %s; the next run %s; %s %s; "
         "installed %s\n",
         g_UiName.c_str(), g_Road.c_str(), at.c_str(), moment.recovery ? ", then its recovery at " : "",
         moment.recovery ? Narrow(moment.recovery).c_str() : "", records, StateName(journal.state).c_str(),
         undid ? "undid the journal" : "removed the folder", moment.committed ? "kept" : "restored",
         same ? "exactly" : "NOT exactly", exact ? "exactly" : "NOT exactly");
  fflush(stdout);
  return true;
}

// The machine before the killed run, and as the product leaves it from there uninterrupted.
void PrepareRoad(bool earlier, MachineSnapshot* before, MachineSnapshot* after) {
  CleanMachine();
  ForgetStagingFolders();
  if (earlier) {
    Check(RunSetup(ProductExe(), nullptr).code == 0, "the earlier installation");
    // With a value of the platform's own in the entry.
    ChangeLikeAnEarlierInstallation(InstallFolder(), kUninstallKey,
                                    {{L"DisplayVersion", L"Ver.4.0.0"}, {L"Comments", L"kept by the platform"}}, Check);
  }
  *before = MachineState();
  Check(RunSetup(ProductExe(), nullptr).code == 0, "an uninterrupted installation from there");
  *after = MachineState();
  RestoreMachine(*before);
  Check(MachineState() == *before, "the machine is put back for the road");
}

// How many records an uninterrupted run writes: the moments there are.
int RecordsOfARun(const MachineSnapshot& before) {
  RestoreMachine(before);
  int records = 0;
  for (;; ++records) {
    RestoreMachine(before);
    ForgetStagingFolders();
    std::wstring at = L"record:" + std::to_wstring(records);
    if (!RunSetup(StopsExe(), at.c_str()).stopped) break;
  }
  RestoreMachine(before);
  ForgetStagingFolders();
  return records;
}

void RunMoments(const std::vector<Moment>& moments, bool earlier, const std::wstring& heldOpen = L"") {
  MachineSnapshot before, after;
  PrepareRoad(earlier, &before, &after);
  for (const Moment& moment : moments) {
    RestoreMachine(before);
    if (!KillAndRecover(moment, before, after, heldOpen)) {
      Check(false, Narrow(moment.first) + ": the moment is reached");
    }
  }
}

// Killed over an earlier installation, then its registered quiet removal: exit 0, nothing of
// the product left, no staging folder and no working folder but the removal's own.
void RunUninstallMoments(const std::vector<const wchar_t*>& moments) {
  CleanMachine();
  ForgetStagingFolders();
  Check(RunSetup(ProductExe(), nullptr).code == 0, "the earlier installation");
  const MachineSnapshot before = MachineState();
  for (const std::wstring& folder : StagingFolders(L"Uninst")) RemoveTree(folder);
  for (const wchar_t* moment : moments) {
    const std::string at = Narrow(moment);
    RestoreMachine(before);
    RunEnd first = RunSetup(StopsExe(), moment);
    Check(first.stopped, at + ": the run is killed there");
    if (first.stopped) ++g_Figures.kills;
    AwaitNoUninstaller();
    HKEY key = nullptr;
    wchar_t command[2048] = L"";
    DWORD bytes = sizeof command - sizeof(wchar_t);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegQueryValueExW(key, L"QuietUninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &bytes);
      RegCloseKey(key);
    }
    Check(command[0] != L'\0', at + ": the entry names its quiet removal");
    DeleteFileW(LogPath().c_str());
    Process removal = Run(std::wstring(command) + L" /log \"" + LogPath() + L"\"");
    DWORD code = AwaitExit(removal, "the quiet removal");
    const std::string log = ReadText(LogPath());
    CountWhatTheNextRunFound(log);
    Check(code == 0, at + ": the removal exits with " + std::to_string(code) + ", want 0\n" + log);
    Check(log.find("an earlier run ended before it finished") != std::string::npos,
          at + ": the removal undid the killed run first\n" + log);
    Check(!Exists(VendorFolder()), at + ": no VELTO folder");
    Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), at + ": no shortcuts");
    Check(!EntryExists(), at + ": no uninstall entry");
    const std::set<std::wstring> left = LeftInTemp();
    g_Figures.leftovers += static_cast<int>(left.size());
    Check(left.empty(), at + ": no staging folder is left");
    // The removal's own working folder goes once its working copy has ended.
    AwaitNoUninstaller();
    Check(RunFoldersGone(), at + ": no working folder is left once the working copy has ended");
    printf("[%s/%s] %s: killed; the removal undid it and removed the product: exit %lu\n", g_UiName.c_str(),
           g_Road.c_str(), at.c_str(), code);
    fflush(stdout);
  }
  AwaitNoUninstaller();
  Check(RunSetup(ProductExe(), nullptr).code == 0, "the next installation");
  Check(StagingFolders(L"Uninst").empty(), "no working folder is left after the next installation");
  Check(LeftInTemp().empty(), "and left no staging folder");
  ForgetPendingRenames();
}

// ---- A renamed program beside other programs' folders ----

// Folders other programs leave in the temporary folder, with names the released programs used or
// that a renamed setup program's would have, each with a file of its own.
struct ForeignFolder {
  const wchar_t* name;
  const wchar_t* file;
  const char* bytes;
};
const ForeignFolder kForeignFolders[] = {
    {L"Uninst", L"Uninst.exe", "another program's uninstaller"},
    {L"Uninst.1234abcd", L"notes.txt", "a user's notes"},
    {L"setup", L"setup.ini", "another setup program's settings"},
    {L"setup.0badf00d", L"undo-journal", "another setup program's journal"},
    {L"install", L"data.bin", "another installer's data"},
    {L"install.89abcdef", L"run-mark", "not a mark of ours"},
    {L"Quillon_Setup", L"notes.txt", "a user's file"},
};

void PlantForeignFolders() {
  for (const ForeignFolder& f : kForeignFolders) {
    const std::wstring folder = TempFolder() + f.name;
    RemoveTree(folder);
    Check(CreateDirectoryW(folder.c_str(), nullptr) && WriteAll(folder + L"\\" + f.file, f.bytes),
          "plant " + Narrow(folder));
  }
}

void CheckForeignFolders(const std::string& at) {
  for (const ForeignFolder& f : kForeignFolders) {
    const std::wstring folder = TempFolder() + f.name;
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    Check(names.size() == 1 && names[0] == f.file && ReadText(folder + L"\\" + f.file) == f.bytes,
          at + ": " + Narrow(folder) + " is as its program left it");
  }
}

void RemoveForeignFolders() {
  for (const ForeignFolder& f : kForeignFolders) RemoveTree(TempFolder() + f.name);
}

// Every folder in the temporary folder, whatever its name.
std::set<std::wstring> TempFolders() {
  std::set<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((TempFolder() + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(data.cFileName, L".") != 0 &&
        wcscmp(data.cFileName, L"..") != 0) {
      found.insert(data.cFileName);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

std::set<std::wstring> Without(const std::set<std::wstring>& all, const std::set<std::wstring>& these) {
  std::set<std::wstring> rest;
  for (const std::wstring& name : all) {
    if (!these.count(name)) rest.insert(name);
  }
  return rest;
}

// Whether name is stem, ".", and eight hex digits.
bool IsRunFolderOf(const std::wstring& name, const std::wstring& stem) {
  if (name.size() != stem.size() + 9 || _wcsnicmp(name.c_str(), (stem + L".").c_str(), stem.size() + 1) != 0) {
    return false;
  }
  for (size_t i = stem.size() + 1; i < name.size(); ++i) {
    if (!iswxdigit(name[i])) return false;
  }
  return true;
}

// The quiet removal the entry registers, with the road's log: its exit code.
DWORD RunRegisteredRemoval() {
  HKEY key = nullptr;
  wchar_t command[2048] = L"";
  DWORD bytes = sizeof command - sizeof(wchar_t);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExW(key, L"QuietUninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(command), &bytes);
    RegCloseKey(key);
  }
  Check(command[0] != L'\0', "the entry names its quiet removal");
  DeleteFileW(LogPath().c_str());
  Process removal = Run(std::wstring(command) + L" /log \"" + LogPath() + L"\"");
  const DWORD code = AwaitExit(removal, "the quiet removal");
  AwaitNoUninstaller();
  return code;
}

enum class NextRun { kProduct, kRenamedAgain, kRemoval };

struct RenamedMoment {
  const wchar_t* at;
  NextRun next;
  bool committed;
};

// Killed as setup.exe, over an earlier installation, beside the other programs' folders; then the
// next run of the moment.
void CrashRenamed() {
  const std::wstring renamedFolder = SpecialFolder(CSIDL_DESKTOP) + L"\\renamed";
  const std::wstring setupExe = renamedFolder + L"\\setup.exe";     // the test copy that stops
  const std::wstring installExe = renamedFolder + L"\\install.exe";  // the product, renamed too
  RemoveTree(renamedFolder);
  Check(CreateDirectoryW(renamedFolder.c_str(), nullptr) && CopyFileW(StopsExe().c_str(), setupExe.c_str(), FALSE) &&
            CopyFileW(ProductExe().c_str(), installExe.c_str(), FALSE),
        "the program renamed setup.exe and install.exe");
  // The removal runs from the installed uninstaller, which an undo cannot put back while it runs:
  // its moments start from a plain earlier installation, as the crash-uninstall road's do.
  CleanMachine();
  ForgetStagingFolders();
  Check(RunSetup(ProductExe(), nullptr).code == 0, "a plain earlier installation");
  const MachineSnapshot plain = MachineState();
  MachineSnapshot before, after;
  PrepareRoad(true, &before, &after);
  PlantForeignFolders();
  const std::set<std::wstring> start = TempFolders();
  const RenamedMoment moments[] = {
      {L"step:0", NextRun::kProduct, false},       {L"kept:8", NextRun::kRenamedAgain, false},
      {L"commit", NextRun::kRemoval, false},       {L"record:24", NextRun::kProduct, false},
      {L"committed", NextRun::kRenamedAgain, true}, {L"step:33", NextRun::kRemoval, false},
  };
  for (const RenamedMoment& m : moments) {
    const char* nextName = m.next == NextRun::kProduct        ? "Quillon_Setup.exe"
                           : m.next == NextRun::kRenamedAgain ? "install.exe"
                                                              : "the registered removal";
    const std::string at = Narrow(m.at) + ", then " + nextName;
    RestoreMachine(m.next == NextRun::kRemoval ? plain : before);
    const std::set<std::wstring> ready = TempFolders();
    RunEnd first = RunSetup(setupExe, m.at);
    Check(first.stopped, at + ": setup.exe is killed there");
    if (!first.stopped) continue;
    ++g_Figures.kills;
    const std::set<std::wstring> killed = Without(TempFolders(), ready);
    Check(killed.size() == 1 && IsRunFolderOf(*killed.begin(), L"setup"),
          at + ": the killed run left one folder, setup.<eight hex digits>");
    if (killed.size() != 1) continue;
    const std::wstring folder = TempFolder() + *killed.begin();
    const std::string mark = ReadText(folder + L"\\run-mark");
    Check(Narrow(std::wstring(reinterpret_cast<const wchar_t*>(mark.data()), mark.size() / 2))
                  .find("\r\nprogram: setup\r\n") != std::string::npos,
          at + ": its folder carries the setup program's mark");
    CheckForeignFolders(at + ", after the kill");

    DWORD code = 99;
    if (m.next == NextRun::kRemoval) {
      code = RunRegisteredRemoval();
      Check(!Exists(VendorFolder()) && !EntryExists(), at + ": the removal removed the product");
    } else {
      code = RunSetup(m.next == NextRun::kProduct ? ProductExe() : installExe, nullptr).code;
      const MachineSnapshot installed = WithoutLinkBytes(MachineState());
      Check(installed == WithoutLinkBytes(after), at + ": the machine is as an uninterrupted installation leaves it\n" +
                                                      SnapshotDifference(WithoutLinkBytes(after), installed));
    }
    const std::string log = ReadText(LogPath());
    CountWhatTheNextRunFound(log);
    Check(code == 0, at + ": the next run exits with " + std::to_string(code) + ", want 0\n" + log);
    const bool undid = log.find("an earlier run ended before it finished") != std::string::npos;
    Check(undid != m.committed, at + (m.committed ? ": nothing of a committed run was undone\n"
                                                  : ": the next run undid the killed run first\n") + log);
    Check(log.find("removed an earlier run's folder " + Narrow(folder)) != std::string::npos,
          at + ": the next run removed the killed run's folder\n" + log);
    Check(!Exists(folder), at + ": the killed run's folder is gone");
    CheckForeignFolders(at + ", after the next run");
    // Nothing of ours is left but a removal's own working folder, which goes with the next run.
    for (const std::wstring& name : Without(TempFolders(), ready)) {
      Check(m.next == NextRun::kRemoval && IsRunFolderOf(name, L"Uninst"), at + ": " + Narrow(name) + " is left");
    }
    printf("[%s/%s] %s: the killed run's folder %s recovered, the other folders untouched\n", g_UiName.c_str(),
           g_Road.c_str(), at.c_str(), Narrow(*killed.begin()).c_str());
    fflush(stdout);
  }
  RestoreMachine(before);
  Check(RunSetup(installExe, nullptr).code == 0, "a last installation by install.exe");
  CheckForeignFolders("at the end");
  Check(TempFolders() == start, "the temporary folder holds the folders it held before the road, and no other");
  for (const std::wstring& name : Without(TempFolders(), start)) printf("  left: %s\n", Narrow(name).c_str());
  RemoveForeignFolders();
  RemoveTree(renamedFolder);
  ForgetPendingRenames();
}

// ---- Nothing left for the restart ----

DWORD InstallQuietly() { return RunSetup(ProductExe(), nullptr).code; }

DWORD OverInstall() {
  ChangeLikeAnEarlierInstallation(InstallFolder(), kUninstallKey, {{L"DisplayVersion", L"Ver.4.0.0"}}, Check);
  const DWORD code = InstallQuietly();
  // The user's file it added stays with a removal, and the product's folders with it.
  DeleteFileW((InstallFolder() + L"\\Tallen\\notes.txt").c_str());
  return code;
}

DWORD RecoverKilledFirstInstallation() {
  Check(!Exists(VendorFolder()), "no installation before the first");
  Check(RunSetup(StopsExe(), L"record:12").stopped, "a first installation killed");
  return InstallQuietly();
}

DWORD RemoveAfterKilledOverInstallation() {
  Check(Exists(VendorFolder()), "an installation to install over");
  Check(RunSetup(StopsExe(), L"step:3").stopped, "an over-installation killed");
  return RunRegisteredRemoval();
}

// The roads that end 0, one after the other on one machine; after each, nothing of ours is
// pending for the next restart and no run folder of ours is left.
void NothingPendingAfterSuccess() {
  CleanMachine();
  ForgetStagingFolders();
  for (const std::wstring& folder : StagingFolders(L"Uninst")) RemoveTree(folder);
  ForgetPendingRenames();
  const struct {
    const char* what;
    DWORD (*run)();
  } roads[] = {
      {"a quiet installation", InstallQuietly},
      {"a repair (the same version again)", InstallQuietly},
      {"an over-installation", OverInstall},
      {"the quiet removal", RunRegisteredRemoval},
      {"an installation that recovers a killed first installation", RecoverKilledFirstInstallation},
      {"a removal that recovers a killed over-installation", RemoveAfterKilledOverInstallation},
      {"an installation after the removal", InstallQuietly},
      {"the quiet removal again", RunRegisteredRemoval},
  };
  for (const auto& road : roads) {
    const DWORD code = road.run();
    Check(code == 0, std::string(road.what) + ": exit code " + std::to_string(code) + ", want 0\n" +
                         ReadText(LogPath()));
    CheckNothingOfOursPending(road.what);
    Check(RunFoldersGone(), std::string(road.what) + ": no run folder of ours is left in the temporary folder");
    printf("[%s/%s] %s: exit %lu\n", g_UiName.c_str(), g_Road.c_str(), road.what, code);
    fflush(stdout);
  }
  ForgetPendingRenames();
}

// ---- The installed uninstaller recovers the run that made it ----

// A first installation killed once its uninstaller is in the install folder and before its entry
// is written; then that uninstaller, started quietly as the entry would have started it. Its
// recovery undoes the killed run but for its own running file, which goes at the restart with the
// folders that hold it: 3010, no staging folder left, nothing else pending.
void KillThenRunItsUninstaller(const wchar_t* moment) {
  const std::wstring uninstaller = InstallFolder() + L"\\Uninst.exe";
  const std::string at = Narrow(moment);
  CleanMachine();
  ForgetStagingFolders();
  for (const std::wstring& folder : StagingFolders(L"Uninst")) RemoveTree(folder);
  ForgetPendingRenames();
  Check(RunSetup(StopsExe(), moment).stopped, at + ": a first installation is killed there");
  Check(Exists(uninstaller) && !EntryExists(), at + ": its uninstaller is installed, its entry is not written");
  Check(LeftInTemp().size() == 1, at + ": the killed run left its staging folder");
  DeleteFileW(LogPath().c_str());
  Process removal = Run(L"\"" + uninstaller + L"\" \"" + kUninstallKeyName + L"\" \"" + kTitle + L"\" \"" +
                        kUninstallCode + L"\" /quiet /log \"" + LogPath() + L"\"");
  const DWORD code = AwaitExit(removal, "the installed uninstaller");
  AwaitNoUninstaller();
  const std::string log = ReadText(LogPath());
  Check(code == 3010, at + ": the uninstaller exits with " + std::to_string(code) + ", want 3010\n" + log);
  Check(log.find("undone: the earlier run's changes are gone") != std::string::npos,
        at + ": the recovery undid the killed run whole");
  Check(LeftInTemp().empty() && StagingFolders(L"Uninst").empty(), at + ": no staging or working folder is left");
  Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{L"Uninst.exe"},
        at + ": only the running uninstaller is left in the install folder");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()) && !EntryExists(), at + ": no shortcut, no entry");
  // What must wait for the restart, in this order: the uninstaller, then the folders it was in
  // (and the list's closing NUL).
  const std::wstring pending = PendingRenames();
  const std::wstring want = L"\\??\\" + uninstaller + L"||\\??\\" + InstallFolder() + L"||\\??\\" + VendorFolder() + L"|||";
  Check(pending == want, at + ": only the uninstaller and its folders wait for the restart: " + Narrow(pending));
  printf("[%s/%s] %s: the installed uninstaller undid the killed run and exited %lu\n", g_UiName.c_str(),
         g_Road.c_str(), at.c_str(), code);
  fflush(stdout);
}

void OwnImageRecovered() {
  for (const wchar_t* moment : {L"step:30", L"step:33"}) KillThenRunItsUninstaller(moment);
  CleanMachine();
  ForgetPendingRenames();
}

std::vector<Moment> EveryStep(int records, const wchar_t* kind) {
  static std::deque<std::wstring> texts;  // the moments' texts live for the run, never moved
  std::vector<Moment> moments;
  for (int i = 0; i < records; ++i) {
    texts.push_back(std::wstring(kind) + L":" + std::to_wstring(i));
    moments.push_back({texts.back().c_str(), nullptr});
  }
  return moments;
}

// ---- Torn records ----

// A byte range of a record's block.
struct Field {
  const char* name;
  size_t start, end;
};

// What an undo of the record reads, where it lies in the block (journal/journal_file.h): its
// state and kind, then what its kind needs; a text up to and with its NUL.
std::vector<Field> FieldsTheUndoNeeds(const UndoRecord& record) {
  const size_t pathEnd = offsetof(UndoRecord, path) + (wcsnlen(record.path, kPathCapacity) + 1) * sizeof(wchar_t);
  std::vector<Field> fields = {{"state", offsetof(UndoRecord, state), offsetof(UndoRecord, kind)},
                               {"kind", offsetof(UndoRecord, kind), offsetof(UndoRecord, attributes)},
                               {"path", offsetof(UndoRecord, path), pathEnd}};
  const Field attributes{"attributes", offsetof(UndoRecord, attributes), offsetof(UndoRecord, root)};
  const Field root{"root", offsetof(UndoRecord, root), offsetof(UndoRecord, existed)};
  switch (record.kind) {
    case kUndoKeptFile:
      fields.push_back(attributes);
      break;
    case kUndoCreatedKey:
      fields.push_back(root);
      break;
    case kUndoKeptValue:
      fields.push_back(root);
      fields.push_back({"existed", offsetof(UndoRecord, existed), offsetof(UndoRecord, type)});
      fields.push_back({"type", offsetof(UndoRecord, type), offsetof(UndoRecord, bytes)});
      fields.push_back({"bytes", offsetof(UndoRecord, bytes), offsetof(UndoRecord, path)});
      fields.push_back({"name", offsetof(UndoRecord, name),
                        offsetof(UndoRecord, name) + (wcsnlen(record.name, kValueNameCapacity) + 1) * sizeof(wchar_t)});
      fields.push_back({"data", offsetof(UndoRecord, data), offsetof(UndoRecord, data) + record.bytes});
      break;
  }
  return fields;
}

// A block as a power cut may leave it, to be written where the record was.
struct Tear {
  std::string what;
  UndoRecord block;
};

// The record written up to a byte and zeros after it, cut just before each field the undo needs
// and just after it, and inside a text or the data (before its last byte that is not zero); then
// garbage: noise, and the block of the record before it. Cuts that leave the same bytes are tried
// once.
std::vector<Tear> TearsOf(const UndoRecord& record, const UndoRecord& before) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
  std::map<size_t, std::string> cuts;
  auto cut = [&cuts](size_t at, const std::string& where) {
    std::string& what = cuts[at];
    what += (what.empty() ? "" : ", ") + where;
  };
  for (const Field& field : FieldsTheUndoNeeds(record)) {
    cut(field.start, std::string("before its ") + field.name);
    cut(field.end, std::string("after its ") + field.name);
    if (field.end - field.start <= sizeof(DWORD)) continue;
    size_t last = field.end;
    while (last > field.start && bytes[last - 1] == 0) --last;
    if (last > field.start) cut(last - 1, std::string("inside its ") + field.name);
  }
  std::vector<Tear> tears;
  for (const auto& at : cuts) {
    Tear tear{"torn " + at.second + " (" + std::to_string(at.first) + " bytes)", record};
    memset(reinterpret_cast<BYTE*>(&tear.block) + at.first, 0, kJournalBlock - at.first);
    bool seen = false;
    for (Tear& earlier : tears) {
      if (memcmp(&earlier.block, &tear.block, kJournalBlock) != 0) continue;
      earlier.what += "; the same as torn " + at.second;
      seen = true;
    }
    if (!seen) tears.push_back(tear);
  }
  Tear noise{"garbage: noise", record};
  unsigned x = 2463534242u;
  for (DWORD i = 0; i < kJournalBlock; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    reinterpret_cast<BYTE*>(&noise.block)[i] = static_cast<BYTE>(x >> 24);
  }
  tears.push_back(noise);
  tears.push_back({"garbage: the block of the record before it", before});
  return tears;
}

bool WriteJournalBlock(const std::wstring& staging, int index, const UndoRecord& block) {
  HANDLE journal = CreateFileW((staging + L"\\" + kJournalFileName).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               0, nullptr);
  if (journal == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(index + 1) * kJournalBlock;
  DWORD written = 0;
  bool ok = SetFilePointerEx(journal, offset, nullptr, FILE_BEGIN) &&
            WriteFile(journal, &block, kJournalBlock, &written, nullptr) && written == kJournalBlock;
  CloseHandle(journal);
  return ok;
}

// Killed with record index on the disk and its step not begun, the record replaced by the tear:
// the next run undoes the whole records before it, and the torn one too only when the tear left
// it whole (cut after its last byte), and the machine is as before.
void RecoverTornRecord(int index, const UndoRecord& mapped, const Tear& tear, const MachineSnapshot& before) {
  const std::string at = "record " + std::to_string(index) + " " + tear.what;
  RestoreMachine(before);
  ForgetStagingFolders();
  const std::wstring step = L"step:" + std::to_wstring(index);
  Check(RunSetup(StopsExe(), step.c_str()).stopped, at + ": the run is killed at its step");
  const std::set<std::wstring> killed = LeftInTemp();
  if (killed.size() != 1) {
    Check(false, at + ": the killed run left its staging folder");
    return;
  }
  const JournalOnDisk journal = ReadJournal(*killed.begin());
  Check(journal.records.size() == static_cast<size_t>(index) + 1 &&
            memcmp(&journal.records.back(), &mapped, kJournalBlock) == 0,
        at + ": the killed run's last record is the one torn");
  Check(WriteJournalBlock(*killed.begin(), index, tear.block), at + ": the record is replaced by the tear");
  const bool whole = memcmp(&tear.block, &mapped, kJournalBlock) == 0;
  Check(RunSetup(StopsExe(), L"record:0").stopped, at + ": the next run reached its own first record");
  const std::string log = ReadText(LogPath());
  const std::string undoing = "undoing its " + std::to_string(index + (whole ? 1 : 0)) + " steps";
  Check(log.find(undoing) != std::string::npos,
        at + ": the next run is " + undoing + (whole ? " (the tear left the record whole)" : "") + "\nlog:\n" + log);
  MachineSnapshot restored = MachineState();
  Check(restored == before, at + ": the machine is as before the killed run\n" + SnapshotDifference(before, restored));
  Check(LeftInTemp().size() == 1, at + ": the next run's recovery left nothing but its own staging folder");
  printf("[%s/%s] %s: the next run %s\n", g_UiName.c_str(), g_Road.c_str(), at.c_str(), undoing.c_str());
  fflush(stdout);
  ForgetStagingFolders();
}

}  // namespace

// Every moment of every road (crash-all); prints the figures.
void CrashEverything() {
  MachineSnapshot before, after;
  PrepareRoad(true, &before, &after);
  const int over = RecordsOfARun(before);
  PrepareRoad(false, &before, &after);
  const int first = RecordsOfARun(before);
  printf("records: %d in an over-installation, %d in a first installation\n", over, first);

  std::vector<Moment> moments = EveryStep(over, L"step");
  for (const Moment& m : EveryStep(over, L"kept")) moments.push_back(m);
  moments.push_back({L"commit", nullptr});
  moments.push_back({L"committed", nullptr, true});
  PrepareRoad(true, &before, &after);
  for (const Moment& moment : moments) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after);  // a kept moment exists only for a kept file
  }
  moments = EveryStep(first, L"step");
  moments.push_back({L"commit", nullptr});
  moments.push_back({L"committed", nullptr, true});
  PrepareRoad(false, &before, &after);
  for (const Moment& moment : moments) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after);
  }
  PrepareRoad(true, &before, &after);
  for (const Moment& moment : EveryStep(over, L"torn")) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after);
  }
  // In the undo of a failed run and in a recovery, at each record undone.
  PrepareRoad(true, &before, &after);
  for (const Moment& moment : EveryStep(over, L"undo")) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after, InstallFolder() + L"\\Tallen\\Tallen.exe");
  }
  std::vector<Moment> recoveries;
  for (const Moment& m : EveryStep(over, L"undo")) recoveries.push_back({L"commit", m.first});
  for (const Moment& moment : recoveries) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after);
  }
  printf("FIGURES kills %d; next runs that undid an unfinished journal %d, that removed a finished or "
         "journal-less folder %d; earlier state restored exactly %d; new product exactly %d; staging folders "
         "left %d\n",
         g_Figures.kills, g_Figures.undone, g_Figures.removedOnly, g_Figures.restoredExactly,
         g_Figures.installedExactly, g_Figures.leftovers);
}

// Before the first copy, a copy not yet kept, kept but not yet replaced, in the layout, at the
// shortcuts and the entry, with everything flushed but the journal not yet committed, and with
// the journal committed but its kept copies and staging folder not yet gone.
void CrashOver() {
  RunMoments({{L"step:0", nullptr}, {L"kept:8", nullptr}, {L"record:24", nullptr}, {L"step:33", nullptr},
              {L"commit", nullptr}, {L"committed", nullptr, true}},
             true);
}

void CrashFirst() {
  RunMoments({{L"step:1", nullptr}, {L"record:12", nullptr}, {L"step:30", nullptr}, {L"commit", nullptr},
              {L"committed", nullptr, true}},
             false);
}

void CrashUndo() {
  RunMoments({{L"undo:16", nullptr}, {L"undo-mark:5", nullptr}}, true, InstallFolder() + L"\\Tallen\\Tallen.exe");
}

void CrashRecovery() { RunMoments({{L"commit", L"undo:30"}, {L"step:14", L"undo-mark:3"}}, true); }
void CrashPower() { RunMoments({{L"torn:10", nullptr}, {L"torn:40", nullptr}}, true); }

// Over an earlier installation: a kept file (one whose attributes the earlier installation
// changed) and a kept value of the entry, each torn on every side of its fields.
void CrashTorn() {
  MachineSnapshot before, after;
  PrepareRoad(true, &before, &after);
  // Every record of the run, as its journal holds them once every step is done.
  RestoreMachine(before);
  ForgetStagingFolders();
  Check(RunSetup(StopsExe(), L"commit").stopped, "a run killed with every record on the disk");
  const std::set<std::wstring> mapped = LeftInTemp();
  const JournalOnDisk journal = mapped.size() == 1 ? ReadJournal(*mapped.begin()) : JournalOnDisk{};
  int keptFile = -1, keptValue = -1;
  for (size_t i = 1; i < journal.records.size(); ++i) {
    const UndoRecord& r = journal.records[i];
    if (keptFile < 0 && r.kind == kUndoKeptFile && (r.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN))) {
      keptFile = static_cast<int>(i);
    }
    if (keptValue < 0 && r.kind == kUndoKeptValue && r.existed && r.type == REG_SZ && r.bytes > 2 * sizeof(wchar_t)) {
      keptValue = static_cast<int>(i);
    }
  }
  Check(keptFile > 0 && keptValue > 0, "the journal holds a kept file with attributes and a kept value");
  if (keptFile <= 0 || keptValue <= 0) return;
  for (int index : {keptFile, keptValue}) {
    // As the record was before its step: a kept copy's mark comes after it.
    UndoRecord record = journal.records[static_cast<size_t>(index)];
    record.state = kRecordWritten;
    for (const Tear& tear : TearsOf(record, journal.records[static_cast<size_t>(index) - 1])) {
      RecoverTornRecord(index, record, tear, before);
    }
  }
  RestoreMachine(before);
}

// On the disk that loses what was not flushed: a first installation (whose records alone tell
// the next run what was created), an over-installation, and cuts in the next run's undo.
void CrashPowerCut() {
  const std::wstring disk = PowerDisk();
  Check(!disk.empty() && PowerDiskStatus(false).read, "the power-cut disk is there (QUILLON_POWER_DISK)");
  Check(_wcsnicmp(ProgramFiles().c_str(), disk.c_str(), disk.size()) == 0 &&
            _wcsnicmp(TempFolder().c_str(), disk.c_str(), disk.size()) == 0,
        "Program Files (" + Narrow(ProgramFiles()) + ") and the temporary folder (" + Narrow(TempFolder()) +
            ") are on it");
  if (g_Failures) return;
  g_PowerCut = true;
  RunMoments({{L"record:12", nullptr}, {L"step:30", nullptr}, {L"commit", nullptr}, {L"committed", nullptr, true}},
             false);
  RunMoments({{L"kept:8", nullptr}, {L"record:24", nullptr}, {L"commit", nullptr}, {L"committed", nullptr, true},
              {L"commit", L"undo:30"}, {L"step:14", L"undo-mark:3"}},
             true);
  g_PowerCut = false;
}
void CrashUninstall() { RunUninstallMoments({L"step:3", L"record:30", L"commit"}); }
void CrashRenamedRoad() { CrashRenamed(); }
void CrashClean() { NothingPendingAfterSuccess(); }
void CrashOwnImage() { OwnImageRecovered(); }
// restart-road.sh: what the installed uninstaller leaves goes at the restart (then
// removal-after-restart).
void RoadOwnImageRestart() { KillThenRunItsUninstaller(L"step:30"); }

int RunCrashRoad(const Road& road) {
  road.steps();
  CleanMachine();
  ForgetStagingFolders();
  DeleteFileW(LogPath().c_str());
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
