// The uninstall roads: install, then run the registered uninstall command as the list of
// installed programs would, answer the uninstaller's boxes, and compare the machine with what it
// was before the installation.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/links.h"
#include "support/pending_renames.h"
#include "support/working_copy.h"

namespace e2e {
namespace {

// The uninstaller's texts in the road's language, from the tests' own table of texts.
struct UninstallTexts {
  std::wstring caption;
  std::wstring badArguments;  // the start of the box
  std::wstring notRegistered;
  std::wstring confirm;
  std::wstring removed;
  std::wstring keptFolders;
  std::wstring notRemoved;
};

const UninstallTexts& Texts() {
  static const UninstallTexts texts = [] {
    using namespace expected;
    const InterfaceLanguage& ui = *g_UiLanguage;
    return UninstallTexts{kUninstallerCaption.In(ui),        kBadArgumentsStart.In(ui),
                          WithTitle(kNotRegistered.In(ui)),  WithTitle(kConfirmRemoval.In(ui)),
                          WithTitle(kRemoved.In(ui)),        kKeptFolders.In(ui),
                          WithTitle(kNotRemoved.In(ui))};
  }();
  return texts;
}

// ---- Boxes of other processes ----

struct Box {
  // A null window means that no box was found. The pid is kept because the box may belong to a
  // process the driver did not start, which it then has to open by number.
  HWND window = nullptr;
  DWORD pid = 0;
};

// Question and answer in one: WaitForBox fills in the conditions, EnumWindows hands the address to
// FindBox, and FindBox writes `found`. EnumWindows returns only when the search is over, so the
// structure can live on the caller's stack.
struct BoxSearch {
  const wchar_t* caption;
  DWORD pid;        // 0: any process
  DWORD notPid;     // a process whose boxes do not count
  Box found;
};

// Returning TRUE goes on to the next window and FALSE stops at the first match. EnumWindows itself
// then returns FALSE as well, so its result says nothing useful and the caller looks at `found`
// instead.
BOOL CALLBACK FindBox(HWND window, LPARAM lp) {
  auto* search = reinterpret_cast<BoxSearch*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if ((search->pid && pid != search->pid) || pid == search->notPid || !IsWindowVisible(window)) return TRUE;
  wchar_t cls[32] = L"";
  wchar_t caption[128] = L"";
  GetClassNameW(window, cls, 32);
  GetWindowTextW(window, caption, 128);
  // #32770 is the window class of system dialogs, message boxes among them. The caption must match
  // in full, so one longer than the 127 characters read here would never be found.
  if (wcscmp(cls, L"#32770") != 0 || wcscmp(caption, search->caption) != 0) return TRUE;
  search->found = {window, pid};
  return FALSE;
}

// A message box with this caption, once shown; none when `alive` ends first.
Box WaitForBox(const wchar_t* caption, DWORD pid, DWORD notPid, HANDLE alive, DWORD timeoutMs) {
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms. Comparing against a computed end time would fail there.
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50)) {
    BoxSearch search{caption, pid, notPid, {}};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    if (search.found.window) {
      Sleep(200);  // let it finish painting before it is read or photographed
      return search.found;
    }
    // A process that has ended can show no box, so there is no point in waiting out the rest of
    // the time. With a null handle the wait runs to the full timeout.
    if (alive && WaitForSingleObject(alive, 0) == WAIT_OBJECT_0) break;
  }
  return {};
}

// A message box gives its text control the id -1, which is 0xFFFF as a 16-bit id.
std::wstring BoxText(const Box& box) { return Text(GetDlgItem(box.window, 0xFFFF)); }

// The click is posted, not sent, so the driver does not hang in the other process while the box
// closes. Without the button the check fails and nothing is clicked, which leaves the box open.
void Answer(const Box& box, int button) {
  HWND control = GetDlgItem(box.window, button);
  Check(control && IsWindowVisible(control), "the box has button " + std::to_string(button));
  if (control) PostMessageW(control, BM_CLICK, 0, 0);
}

// The box that refuses an entry the uninstaller does not trust, answered, and its exit code. With
// namesLog, the box ends with where the run's own log is (a working copy started without the
// first process has none).
void ExpectNotRegistered(Process& process, const char* what, bool namesLog = true) {
  Box box = WaitForBox(kTitle, process.pid, 0, process.handle, 30000);
  Check(box.window != nullptr, std::string("a box for ") + what);
  if (box.window) {
    const std::wstring want = namesLog ? WithLogLocation(Texts().notRegistered, NewestDefaultLog(L"Quillon_Uninst"))
                                       : std::wstring(Texts().notRegistered);
    CheckText(BoxText(box), want, std::string("box text for ") + what);
    Answer(box, IDOK);
  }
  DWORD code = AwaitExit(process, what);
  Check(code == 1603, std::string(what) + ": exit code " + std::to_string(code) + ", want 1603");
}

// ---- Machine state ----

std::wstring EntryText(const wchar_t* name) {
  // The buffer starts as zeros and one character less than its size is offered, 2046 of 2048
  // bytes, so a value stored without its terminating zero still ends properly.
  wchar_t data[1024] = L"";
  DWORD bytes = sizeof data - sizeof(wchar_t);
  DWORD type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    RegCloseKey(key);
  }
  // A missing key leaves the type at 0 and gives an empty text, and so does a value of another
  // type, such as REG_EXPAND_SZ.
  return type == REG_SZ ? data : L"";
}

// Read from the registry at each call, so it must be called while the entry exists; after a
// complete removal there is no command left to read.
std::wstring UninstallString() { return EntryText(L"UninstallString"); }

// What the installation and the removal may change, listed so that "as before" can be compared.
struct Snapshot {
  // These are names of direct entries only, not file contents or deeper levels. The four places
  // are kept apart so that a failed comparison says which one changed.
  std::vector<std::wstring> programFiles, startMenu, desktop, uninstallKeys;
};

std::vector<std::wstring> SubkeysOfUninstall() {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return names;
  }
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyExW overwrites the length with that of the name it read, so it is set again on
    // each turn. Otherwise a name of 5 characters would leave too little room for a longer one
    // after it, and the resulting error would end the list early.
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

// The snapshot to compare with has to be taken before the product is installed and after the
// remains of earlier roads are cleared; otherwise those remains would count as part of the
// original machine.
Snapshot TakeSnapshot() {
  return {FolderEntries(ProgramFiles()), FolderEntries(SpecialFolder(CSIDL_PROGRAMS)),
          FolderEntries(SpecialFolder(CSIDL_DESKTOP)), SubkeysOfUninstall()};
}

// The machine before the road's installation, taken by RunUninstallRoad.
Snapshot g_Before;

// Each name is quoted with a space before it, so {a, b} becomes ` "a" "b"` and follows directly on
// a message ending in a colon. An empty list adds nothing.
std::string Listing(const std::vector<std::wstring>& names) {
  std::string all;
  for (const std::wstring& n : names) all += " \"" + Narrow(n) + "\"";
  return all;
}

// The messages list what is there now, not what was there before, so a leftover can be read off
// directly while a lost entry shows by its absence.
void CheckSameAs(const Snapshot& before) {
  Snapshot now = TakeSnapshot();
  Check(now.programFiles == before.programFiles, "Program Files as before:" + Listing(now.programFiles));
  Check(now.startMenu == before.startMenu, "Start-menu programs as before:" + Listing(now.startMenu));
  Check(now.desktop == before.desktop, "desktop as before:" + Listing(now.desktop));
  Check(now.uninstallKeys == before.uninstallKeys, "uninstall list as before:" + Listing(now.uninstallKeys));
}

// For the roads where the removal is refused or cancelled: tree, both shortcuts and entry must all
// have survived, since a removal that stopped halfway could leave some of them.
void CheckStillInstalled() {
  CheckInstalledTree();
  CheckShortcut(StartMenuShortcut());
  CheckShortcut(DesktopShortcut());
  CheckUninstallEntry();
}

// The uninstaller's working copies and what they left for the next restart: a test prefix is
// never restarted, so the road removes them itself.
void ForgetWorkingCopies() {
  for (const std::wstring& folder : StagingFolders(L"Uninst")) RemoveTree(folder);
  ForgetPendingRenames();
}

// ---- Roads ----

const wchar_t kForeignFile[] = L"My notes.txt";

// Yes in the confirmation box, then the working copy's box: OK.
void UninstallAndConfirm(bool foreignFile, const std::wstring& fileInUse = L"") {
  const bool fails = !fileInUse.empty();
  const DWORD want = fails ? 1603 : 0;
  const std::set<std::wstring> copiesBefore = StagingFolders(L"Uninst");
  Step("run the uninstall command");
  Process first = Run(UninstallString());
  Box confirm = WaitForBox(kTitle, first.pid, 0, first.handle, 30000);
  Check(confirm.window != nullptr, "the uninstaller asks first");
  if (!confirm.window) {
    AwaitExit(first, "the uninstaller");
    return;
  }
  CheckText(BoxText(confirm), Texts().confirm, "confirmation text");
  Check(GetDlgItem(confirm.window, IDYES) && GetDlgItem(confirm.window, IDNO), "the confirmation has Yes and No");
  if (!foreignFile) Screenshot("uninstall-confirm");
  Answer(confirm, IDYES);

  Step("the working copy removes the product");
  Box done = WaitForBox(kTitle, 0, first.pid, nullptr, 60000);
  Check(done.window != nullptr, "the working copy reports with a box");
  DWORD code = AwaitExit(first, "the uninstaller started by the command");
  Check(code == want, "uninstaller exit code " + std::to_string(code) + ", want " + std::to_string(want));
  if (!done.window) return;
  Process copy{OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, done.pid), done.pid};
  std::wstring text = BoxText(done);
  if (fails) {
    CheckText(text, WithLogLocation(std::wstring(Texts().notRemoved) + L"\n" + fileInUse, NewestDefaultLog(L"Quillon_Uninst")),
              "the box names what is left, and where the log is");
    Answer(done, IDOK);
    DWORD copyCode = AwaitExit(copy, "the working copy");
    Check(copyCode == 1603, "working copy exit code " + std::to_string(copyCode) + ", want 1603");
    // A removal that failed leaves nothing of its working copy either.
    Check(WorkingFoldersBackWithin5s(copiesBefore),
          "the failed removal's working folder is gone within 5 s of its end");
    return;
  }
  // Made by this removal: the working copy's folder, seen while its box is up.
  std::wstring copyFolder;
  for (const std::wstring& folder : StagingFolders(L"Uninst")) {
    if (!copiesBefore.count(folder)) copyFolder = folder;
  }
  Check(!copyFolder.empty() && Exists(copyFolder + L"\\Uninst.exe"),
        "one working-copy folder was made, the working copy in it: " + Narrow(copyFolder));
  CheckStartsWith(text, Texts().removed, "removal box text");
  const bool mentionsKept = text.find(Texts().keptFolders) != std::wstring::npos;
  Check(mentionsKept == foreignFile, "the box names kept folders exactly when a folder was kept");
  if (foreignFile) Check(text.find(InstallFolder()) != std::wstring::npos, "the kept install folder is named");
  if (!foreignFile) Screenshot("uninstall-removed");
  Answer(done, IDOK);
  DWORD copyCode = AwaitExit(copy, "the working copy");
  Check(copyCode == 0, "working copy exit code " + std::to_string(copyCode) + ", want 0");

  // The working copy lives in a protected folder of its own, which goes once it has ended, and
  // nothing of it is left for the next restart.
  Check(WorkingFoldersBackWithin5s(copiesBefore), "the working copy's folder is gone within 5 s of its end");
  Check(PendingRenames().find(copyFolder) == std::wstring::npos,
        "nothing of the working copy waits for the restart: " + Narrow(PendingRenames()));
}

// After a removal that left something: the entry is still there, and once nothing holds the
// product any more a second run removes everything.
void RunAgainAfterAFailure() {
  Check(EntryExists(), "the uninstall entry stays");
  Step("run again");
  ForgetWorkingCopies();
  UninstallAndConfirm(false);
  Check(!Exists(VendorFolder()), "vendor folder gone");
  Check(!EntryExists(), "uninstall entry gone");
  CheckSameAs(g_Before);
}

}  // namespace

void RoadUninstall() {
  UninstallAndConfirm(false);
  Step("the machine as before the installation");
  Check(!Exists(InstallFolder()), "install folder gone");
  Check(!Exists(VendorFolder()), "vendor folder gone");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "both shortcuts gone");
  Check(!EntryExists(), "uninstall entry gone");
  CheckSameAs(g_Before);
}

// The removal with its boxes after an installation that left a held file's new one for the restart
// (as a quiet one over a program nobody could ask to close ends 3010), the holder gone since: the
// new file and its replacement go with the product, another program's operations stay, and after
// the restart nothing of the product would come back.
void RoadPendingReplacement() {
  const std::wstring held = InstallFolder() + L"\\Lockmere.exe";
  const std::wstring replacement = held + L".new-at-restart";
  const std::wstring others = TempFolder() + L"another program's.tmp";
  Check(WriteAll(replacement, "the new program") && WriteAll(others, "another program's"), "the new file beside it");
  Check(MoveFileExW(others.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) &&
            MoveFileExW(replacement.c_str(), held.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING),
        "another program's deletion and the replacement scheduled for the restart");
  const std::wstring othersPending = L"\\??\\" + others + L"||";
  UninstallAndConfirm(false);
  Check(!Exists(replacement) && !Exists(InstallFolder()) && !EntryExists(), "the product and the new file are gone");
  const std::wstring pending = PendingRenames();
  Check(pending.find(InstallFolder()) == std::wstring::npos, "nothing of the product is pending: " + Narrow(pending));
  Check(pending.find(othersPending) == 0, "another program's deletion stays as it was: " + Narrow(pending));
  DeleteFileW(others.c_str());
}

void RoadForeignFile() {
  const std::wstring foreign = InstallFolder() + L"\\" + kForeignFile;
  Check(WriteAll(foreign, "the user's own"), "a file of the user's in the install folder");
  UninstallAndConfirm(true);
  Step("only the user's file and its folders are left");
  Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{kForeignFile},
        "the install folder holds only the user's file:" + Listing(FolderEntries(InstallFolder())));
  Check(ReadAll(foreign) == std::vector<unsigned char>({'t', 'h', 'e', ' ', 'u', 's', 'e', 'r', '\'', 's', ' ', 'o',
                                                        'w', 'n'}),
        "the user's file is unchanged");
  Check(FolderEntries(VendorFolder()) == std::vector<std::wstring>{expected::kInstallFolderName},
        "the vendor folder holds the install folder only");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "both shortcuts gone");
  Check(!EntryExists(), "uninstall entry gone");
  Snapshot now = TakeSnapshot();
  Check(now.startMenu == g_Before.startMenu && now.desktop == g_Before.desktop &&
            now.uninstallKeys == g_Before.uninstallKeys,
        "shortcut folders and the uninstall list as before");
}

// A program of the product still running: its file stays and is named, and so do the entry and
// the uninstaller, so that the removal can be run again, and then succeeds.
void RoadInUse() {
  const std::wstring held = InstallFolder() + L"\\Lockmere.exe";
  HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Check(open != INVALID_HANDLE_VALUE, "Lockmere.exe held open");
  UninstallAndConfirm(false, held);
  CloseHandle(open);
  Step("what is left");
  Check(Exists(held), "the file in use is still there");
  Check(!Exists(InstallFolder() + L"\\Readme.txt") && !Exists(InstallFolder() + L"\\Tallen"),
        "the rest of the tree went");
  Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "both shortcuts gone");
  Check(Exists(InstallFolder() + L"\\Uninst.exe"), "the installed uninstaller stays");
  RunAgainAfterAFailure();
}

// Another process works in the install folder, as an open command prompt does (here the driver
// and the command it starts): the folder cannot go, so the uninstaller and the entry stay and the
// command says 1603; once the folder is free, running it again removes everything.
void RoadFolderInUse() {
  Check(SetCurrentDirectoryW(InstallFolder().c_str()) != 0, "the driver works in the install folder");
  UninstallAndConfirm(false, InstallFolder());
  SetCurrentDirectoryW(TempFolder().c_str());
  Step("what is left");
  Check(FolderEntries(InstallFolder()) == std::vector<std::wstring>{L"Uninst.exe"},
        "the install folder holds its uninstaller only:" + Listing(FolderEntries(InstallFolder())));
  RunAgainAfterAFailure();
}

// The working-copy form started directly, with a real pipe and process handle, for an entry whose
// InstallLocation was pointed at the user's documents: it checks the entry itself, deletes
// nothing there and reports the refusal.
void RoadTamperedEntry() {
  const std::wstring user = SpecialFolder(CSIDL_PERSONAL) + L"\\Lockmere lookalike";
  const std::vector<std::wstring> names = {L"Readme.txt", L"default.ini", L"english.ini", L"setting.ini"};
  CreateDirectoryW(user.c_str(), nullptr);
  CreateDirectoryW((user + L"\\Tallen").c_str(), nullptr);
  for (const std::wstring& name : names) Check(WriteAll(user + L"\\" + name, "mine"), "a user's " + Narrow(name));
  HKEY key = nullptr;
  Check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS, "entry opened");
  auto setLocation = [&](const std::wstring& folder) {
    RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  };
  setLocation(user);

  Step("start the working copy's form directly, holding the mutex on its behalf");
  // The working copy runs only with the installation mutex handed over by whoever started it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, expected::kInstallationMutex);
  Check(mutex && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0, "the driver holds the mutex");
  WorkingCopyStart start =
      StartWorkingCopy(InstallFolder() + L"\\Uninst.exe", kUninstallKeyName, kTitle, kUninstallCode, false);
  Check(start.piped, "a pipe");
  Check(start.started, "the working-copy form started");
  HANDLE reading = start.reports;
  Process copy{start.process, start.pid};
  DWORD reported = 0, got = 0;
  Check(ReadFile(reading, &reported, sizeof reported, &got, nullptr) && got == sizeof reported &&
            reported == 0xFFFFFFF0,
        "it says on the pipe that it waits for the mutex");
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  Check(ReadFile(reading, &reported, sizeof reported, &got, nullptr) && got == sizeof reported && reported == 1603,
        "it reports 1603 on the pipe");
  CloseHandle(reading);
  ExpectNotRegistered(copy, "the working-copy form", false);

  Step("nothing was removed");
  for (const std::wstring& name : names) {
    Check(ReadAll(user + L"\\" + name) == std::vector<unsigned char>({'m', 'i', 'n', 'e'}),
          "the user's " + Narrow(name) + " stays");
  }
  Check(IsFolder(user + L"\\Tallen"), "the user's folder stays");
  Check(PendingRenames().find(InstallFolder()) == std::wstring::npos, "nothing of the installed tree is scheduled");
  setLocation(InstallFolder());
  RegCloseKey(key);
  CheckStillInstalled();
  RemoveTree(user);
}

void RoadCancel() {
  const std::set<std::wstring> copiesBefore = StagingFolders(L"Uninst");
  Step("run the uninstall command, answer No");
  Process first = Run(UninstallString());
  Box confirm = WaitForBox(kTitle, first.pid, 0, first.handle, 30000);
  Check(confirm.window != nullptr, "the uninstaller asks first");
  if (confirm.window) Answer(confirm, IDNO);
  DWORD code = AwaitExit(first, "the uninstaller");
  Check(code == 1602, "exit code " + std::to_string(code) + ", want 1602");
  Step("nothing changed");
  CheckStillInstalled();
  // The sets are equal only if no folder was added, so the working copy may be made only after
  // Yes.
  Check(StagingFolders(L"Uninst") == copiesBefore, "no working copy was made");
}

// The command line and the program's own place are checked before anything is asked.
void RoadRefused() {
  const std::wstring uninstaller = InstallFolder() + L"\\Uninst.exe";
  const struct {
    const char* what;
    std::wstring command;
  } refused[] = {
      {"no arguments", L"\"" + uninstaller + L"\""},
      {"two arguments", L"\"" + uninstaller + L"\" \"" + expected::kUninstallKeyName + L"\" \"" + kTitle + L"\""},
      {"a title that leaves its folder", L"\"" + uninstaller + L"\" \"" + expected::kUninstallKeyName +
                                             L"\" \"..\\..\\Windows\\win\" \"" + expected::kUninstallCode + L"\""},
      {"a key name that leaves the Uninstall path",
       L"\"" + uninstaller + L"\" \"VELTO_..\\Run\" \"" + kTitle + L"\" \"..\\Run\""},
      {"a title that is not the registered one", L"\"" + uninstaller + L"\" \"" + expected::kUninstallKeyName +
                                                     L"\" \"Lockmere Other\" \"" + expected::kUninstallCode + L"\""},
      {"another product's key and code", L"\"" + uninstaller + L"\" \"VELTO_OtherVer.1\" \"" + kTitle +
                                             L"\" \"OtherVer.1\""},
  };
  for (const auto& r : refused) {
    Step(r.what);
    Process p = Run(r.command);
    Box box = WaitForBox(Texts().caption.c_str(), p.pid, 0, p.handle, 30000);
    Check(box.window != nullptr, std::string("a box for ") + r.what);
    if (box.window) {
      CheckStartsWith(BoxText(box), Texts().badArguments, std::string("box text for ") + r.what);
      Check(BoxText(box).find(L"\n\n" + std::wstring(expected::kUninstallCloseSwitches.In(*g_UiLanguage)) + L"\n\n") !=
                std::wstring::npos,
            std::string("the box lists the switches for running programs: ") + r.what);
      Answer(box, IDOK);
    }
    DWORD code = AwaitExit(p, "the uninstaller");
    Check(code == 1639, std::string(r.what) + ": exit code " + std::to_string(code) + ", want 1639");
  }

  // Refused quietly with a log: no window, and the log says why and how it ended.
  wchar_t tempPath[MAX_PATH];
  GetTempPathW(MAX_PATH, tempPath);
  const std::wstring log = std::wstring(tempPath) + L"uninst refused.log";
  std::wstring retitled = UninstallString();
  const std::wstring quotedTitle = L"\"" + std::wstring(kTitle) + L"\"";
  const size_t titleAt = retitled.find(quotedTitle);
  Check(titleAt != std::wstring::npos, "the command holds the title");
  if (titleAt != std::wstring::npos) retitled.replace(titleAt, quotedTitle.size(), L"\"Lockmere Other\"");
  const struct {
    const char* what;
    std::wstring command;
    const wchar_t* why;  // in the log
  } logged[] = {
      {"a title that is not the registered one, quietly", retitled + L" /quiet /log \"" + log + L"\"",
       L"the title \"Lockmere Other\" is not the one the entry"},
      {"a title that is not the registered one, passively", retitled + L" /passive /log \"" + log + L"\"",
       L"the title \"Lockmere Other\" is not the one the entry"},
      {"no names, with a log", L"\"" + uninstaller + L"\" /quiet /log \"" + log + L"\"",
       L"not started with the registered command"},
  };
  for (const auto& r : logged) {
    Step(r.what);
    DeleteFileW(log.c_str());
    bool shown = false;
    DWORD code = RunWatched(r.command, &shown, nullptr, true);
    Check(!shown, std::string("no window for ") + r.what);
    Check(code == 1639, std::string(r.what) + ": exit code " + std::to_string(code) + ", want 1639");
    const std::string text = ReadLog(log);
    CheckLogHas(text, L"uninstaller; command line: ", "starts with the command line");
    CheckLogHas(text, r.why, "says why it was refused");
    CheckLogHas(text, L"exit code 1639", "ends with the exit code");
    DeleteFileW(log.c_str());
  }

  Step("the registered command from a copy outside the install folder");
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring stray = std::wstring(temp) + L"stray-uninstaller.exe";
  Check(CopyFileW(uninstaller.c_str(), stray.c_str(), FALSE) != 0, "a copy of the uninstaller elsewhere");
  std::wstring command = UninstallString();
  command.replace(0, uninstaller.size() + 2, L"\"" + stray + L"\"");
  Process p = Run(command);
  ExpectNotRegistered(p, "the copy elsewhere");
  DeleteFileW(stray.c_str());

  Step("nothing changed");
  CheckStillInstalled();
}

// The entry's QuietUninstallString, run as deployment tools run it.
void RoadQuiet() {
  const std::wstring quiet = EntryText(L"QuietUninstallString");
  Check(quiet == UninstallString() + L" /quiet", "QuietUninstallString is the command with /quiet");

  Step("a /log in the install folder, however spelled, removes nothing and writes nothing");
  const std::wstring program = InstallFolder() + L"\\Lockmere.exe";
  const std::wstring readme = InstallFolder() + L"\\Readme.txt";
  const std::vector<unsigned char> programBytes = ReadAll(program), readmeBytes = ReadAll(readme);
  const std::wstring newLog = InstallFolder() + L"\\removal.log";
  const std::wstring link = TempFolder() + L"removal-log-link";
  RemoveTreeWithLinks(link);
  Check(MakeLink(LinkKind::kFolder, link, InstallFolder()), "a folder link to the install folder");
  const std::wstring drive = MapDriveLetter(VendorFolder());
  Check(!drive.empty(), "a second drive letter for the vendor folder");
  const std::wstring below = InstallFolder().substr(VendorFolder().size());
  const struct {
    const char* what;
    std::wstring path;
    std::wstring folder;  // the folder the uninstaller starts in; empty: the driver's
  } spellings[] = {
      {"the program itself", program, L""},
      {"\\\\?\\ and the program", L"\\\\?\\" + program, L""},
      {"\\\\?\\ and a new file", L"\\\\?\\" + newLog, L""},
      {"another drive letter", drive.empty() ? L"" : drive + below + L"\\Readme.txt", L""},
      {"a folder link", link + L"\\Lockmere.exe", L""},
      {"a folder link and a new file", link + L"\\removal.log", L""},
      {"relative, from the install folder", L"Readme.txt", InstallFolder()},
      {"relative, a new file", L"removal.log", InstallFolder()},
      {"Wine's Z:", WineUnixDrivePath(readme), L""},
  };
  for (const auto& s : spellings) {
    if (s.path.empty()) continue;  // Z: is Wine's alone
    wchar_t previous[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, previous);
    if (!s.folder.empty()) SetCurrentDirectoryW(s.folder.c_str());
    bool shown = false;
    DWORD code = RunWatched(quiet + L" /log \"" + s.path + L"\"", &shown);
    SetCurrentDirectoryW(previous);
    Check(code == 1622, std::string(s.what) + ": exit code " + std::to_string(code) + ", want 1622");
    Check(!shown, std::string(s.what) + ": nothing shown");
    Check(ReadAll(program) == programBytes && ReadAll(readme) == readmeBytes,
          std::string(s.what) + ": the installed files are unchanged");
    Check(!Exists(newLog), std::string(s.what) + ": no new file in the install folder");
    Check(EntryExists(), std::string(s.what) + ": still registered");
  }
  UnmapDriveLetter(drive);
  RemoveTreeWithLinks(link);

  Step("run the quiet removal command");
  const std::vector<std::wstring> earlier = DefaultLogs(L"Quillon_Uninst");
  bool shown = false;
  DWORD code = RunWatched(quiet, &shown);
  Check(code == 0, "exit code " + std::to_string(code) + ", want 0");
  Check(!shown, "no window appeared at any moment");
  CheckNothingOfOursPending("the quiet removal");
  Step("its own log in the temporary folder, outside the working copy's folder");
  const std::vector<std::wstring> after = DefaultLogs(L"Quillon_Uninst");
  Check(after.size() <= kDefaultLogsKept, "no more than " + std::to_string(kDefaultLogsKept) + " are kept");
  Check(!after.empty() && std::find(earlier.begin(), earlier.end(), after.back()) == earlier.end(),
        "the newest is this run's");
  const std::string text = ReadLog(NewestDefaultLog(L"Quillon_Uninst"));
  CheckLogHas(text, L"uninstaller; command line: ", "starts with the command line");
  CheckLogHas(text, L"outcome: exit code 0", "the working copy's lines are in it");
  Step("the machine as before the installation");
  Check(!Exists(VendorFolder()), "vendor folder gone");
  Check(!EntryExists(), "uninstall entry gone");
  CheckSameAs(g_Before);
}

// A quiet removal with a file of the product held open by another program: 3010, no window, the
// entry gone; the file and its folder go at the restart.
void RoadQuietInUse() {
  const std::wstring quiet = EntryText(L"QuietUninstallString");
  const std::wstring held = InstallFolder() + L"\\Lockmere.exe";
  ForgetPendingRenames();
  HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  Check(open != INVALID_HANDLE_VALUE, "Lockmere.exe held open");
  bool shown = false;
  DWORD code = RunWatched(quiet + L" /log \"" + SpecialFolder(CSIDL_DESKTOP) + L"\\removal.log\"", &shown);
  CloseHandle(open);
  // Nobody is there to close what holds it: it goes at the restart, with its folder after it.
  Check(code == 3010, "exit code " + std::to_string(code) + ", want 3010");
  Check(!shown, "no window appeared, not even for what is left");
  Check(!EntryExists() && Exists(held), "the entry is gone, the file in use stays until the restart");
  const std::wstring pending = PendingRenames();
  const size_t file = pending.find(L"\\??\\" + held + L"||");
  const size_t folder = pending.find(L"\\??\\" + InstallFolder() + L"||");
  Check(file != std::wstring::npos && folder != std::wstring::npos && file < folder,
        "the file and then its folder go at the restart: " + Narrow(pending));
  std::vector<unsigned char> log = ReadAll(SpecialFolder(CSIDL_DESKTOP) + L"\\removal.log");
  std::string text(log.begin(), log.end());
  Check(text.find("in use by another program, removed at the next restart: " + Narrow(held)) != std::string::npos,
        "the log names the file left for the restart");
  Check(text.find("FAILED ") == std::string::npos, "the log has no failure line");
  Check(text.find("exit code 3010") != std::string::npos, "the log gives the exit code");
  DeleteFileW((SpecialFolder(CSIDL_DESKTOP) + L"\\removal.log").c_str());
  // A test prefix is never restarted: what the restart would do is done here.
  ForgetPendingRenames();
  ForgetWorkingCopies();
}

int RunUninstallRoad(const Road& road) {
  CleanMachine();
  ForgetWorkingCopies();
  g_Before = TakeSnapshot();
  if (!InstallProduct()) {
    CleanMachine();
    return 1;
  }
  Check(UninstallString().rfind(L"\"" + InstallFolder() + L"\\Uninst.exe\" ", 0) == 0,
        "the registered command starts the installed uninstaller");
  road.steps();
  CleanMachine();
  ForgetWorkingCopies();
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
