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
//   crash-uninstall killed over an earlier installation, then its registered quiet removal; the
//                   next run removes the removal's working folder
//   crash-all       every moment of every road (local only: --road=crash-all); prints the figures
#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "install/machine_snapshot.h"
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
      WriteAll(path, bytes);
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

// The uninstaller's working copy reports before it ends: waits until no uninstaller runs.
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

std::string ReadText(const std::wstring& path) {
  std::vector<unsigned char> bytes = ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// One moment of a road: where the first run stops, and where its next run (a recovery that is
// itself ended) stops when the road says so.
struct Moment {
  const wchar_t* first;
  const wchar_t* recovery;  // null: no second kill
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

// The kill, any second kill in the recovery, then a test copy stopped at its own first record
// (after its recovery): the machine is before; then the product: the machine is after, and
// nothing is left in the temporary folder. False when the first run never reached the moment.
bool KillAndRecover(const Moment& moment, const MachineSnapshot& before, const MachineSnapshot& after,
                    const std::wstring& heldOpen = L"") {
  const std::string at = Narrow(moment.first);
  HANDLE held = INVALID_HANDLE_VALUE;
  if (!heldOpen.empty()) {
    held = CreateFileW(heldOpen.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
  const std::set<std::wstring> killed = LeftInTemp();
  Check(killed.size() == 1, at + ": the killed run left its staging folder");
  const int records = killed.empty() ? -1 : JournalRecords(*killed.begin());

  if (moment.recovery) {
    RunEnd second = RunSetup(StopsExe(), moment.recovery);
    Check(second.stopped, at + ": the next run was stopped in its recovery at " + Narrow(moment.recovery));
    if (second.stopped) ++g_Figures.kills;
  }

  RunEnd probe = RunSetup(StopsExe(), L"record:0");
  Check(probe.stopped, at + ": the next run reached its own first record");
  const std::string log = ReadText(LogPath());
  CountWhatTheNextRunFound(log);
  MachineSnapshot restored = MachineState();
  const bool same = restored == before;
  if (same) ++g_Figures.restoredExactly;
  Check(same, at + ": after the next run's recovery the machine is as before the killed run\n" +
                  SnapshotDifference(before, restored) + "log:\n" + log);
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
  printf("[%s/%s] %s%s%s: killed with %d record blocks on disk; the next run %s; restored %s; installed %s\n",
         g_UiName.c_str(), g_Road.c_str(), at.c_str(), moment.recovery ? ", then its recovery at " : "",
         moment.recovery ? Narrow(moment.recovery).c_str() : "", records,
         log.find("an earlier run ended before it finished") != std::string::npos ? "undid the journal"
                                                                                    : "removed the folder",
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
    // The removal's own working folder goes at the restart, or with the next run; an earlier
    // removal's went with this one.
    Check(StagingFolders(L"Uninst").size() == 1, at + ": no working folder but the removal's own");
    printf("[%s/%s] %s: killed; the removal undid it and removed the product: exit %lu\n", g_UiName.c_str(),
           g_Road.c_str(), at.c_str(), code);
    fflush(stdout);
  }
  AwaitNoUninstaller();
  Check(RunSetup(ProductExe(), nullptr).code == 0, "the next installation");
  Check(StagingFolders(L"Uninst").empty(), "the next installation removed the last removal's working folder");
  Check(LeftInTemp().empty(), "and left no staging folder");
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
  PrepareRoad(true, &before, &after);
  for (const Moment& moment : moments) {
    RestoreMachine(before);
    KillAndRecover(moment, before, after);  // a kept moment exists only for a kept file
  }
  moments = EveryStep(first, L"step");
  moments.push_back({L"commit", nullptr});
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
// shortcuts and the entry, and with everything flushed but the journal not yet committed.
void CrashOver() {
  RunMoments({{L"step:0", nullptr}, {L"kept:8", nullptr}, {L"record:24", nullptr}, {L"step:33", nullptr},
              {L"commit", nullptr}},
             true);
}

void CrashFirst() {
  RunMoments({{L"step:1", nullptr}, {L"record:12", nullptr}, {L"step:30", nullptr}, {L"commit", nullptr}}, false);
}

void CrashUndo() {
  RunMoments({{L"undo:16", nullptr}, {L"undo-mark:5", nullptr}}, true, InstallFolder() + L"\\Tallen\\Tallen.exe");
}

void CrashRecovery() { RunMoments({{L"commit", L"undo:30"}, {L"step:14", L"undo-mark:3"}}, true); }
void CrashPower() { RunMoments({{L"torn:10", nullptr}, {L"torn:40", nullptr}}, true); }
void CrashUninstall() { RunUninstallMoments({L"step:3", L"record:30", L"commit"}); }

int RunCrashRoad(const Road& road) {
  road.steps();
  CleanMachine();
  ForgetStagingFolders();
  DeleteFileW(LogPath().c_str());
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
