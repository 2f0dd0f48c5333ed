// End-to-end driver: starts the built setup program in the test prefix and walks its wizard by
// control identifiers as a user would (only visible, enabled controls are clicked), checking the
// control states after every step, then the installed state and the exit code.
//
//   e2e_driver --ui=<tag> --road=<road>
//
// The roads are the table kRoads at the end of this file: the wizard roads (here), and each
// family of the others in a file of its own, <family>_roads.cpp: the uninstall roads (install,
// then run the registered command), unattended, keyboard, undo, removal, deploy and crash. An
// unknown road prints the table's names and exits with 2.
// Screenshots of the pages go to $QUILLON_BUILD_DIR/screenshots/<ui>/.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e.h"
#include "resource.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/local_date.h"
#include "support/test_paths.h"
#include "wizard/wizard_page_numbers.h"

namespace e2e {

// ---- Expected texts, from the tests' own table (independent of the program's string tables) ----

struct UiTexts {
  std::wstring heading[kFailedPage + 1];  // by page number; 0 is no page
  std::wstring text[kFailedPage + 1];     // the whole of IDC_MESSAGE (licence page: of IDC_LICENSE_PROMPT)
  std::wstring close;
  std::wstring licenceStart;  // the licence's first words, as plain text
  std::wstring cannotInstall;
  const wchar_t* payloadFolder;  // the payload folder of the language's variants
};

UiTexts TextsIn(const InterfaceLanguage& language) {
  using namespace expected;
  const UiText* headings[kFailedPage + 1] = {nullptr,          &kWelcomeTitle,  &kLicenseTitle, &kConfirmTitle,
                                             &kInstallingTitle, &kCompleteTitle, &kFailedTitle};
  const UiText* texts[kFailedPage + 1] = {nullptr,         &kWelcomeText,  &kLicensePrompt, &kConfirmText,
                                          &kInstallingText, &kCompleteText, &kFailedText};
  UiTexts ui;
  for (int page = kWelcomePage; page <= kFailedPage; ++page) {
    ui.heading[page] = WithTitle(headings[page]->In(language));
    ui.text[page] = WithTitle(texts[page]->In(language));
  }
  ui.close = kClose.In(language);
  ui.licenceStart = kLicenceStart.In(language);
  ui.cannotInstall = kCannotInstall.In(language);
  ui.payloadFolder = language.folder;
  return ui;
}

const wchar_t kWebAddress[] = L"https://www.velto.example/";

const InterfaceLanguage* g_UiLanguage = &DefaultInterfaceLanguage();
const UiTexts* g_Ui = nullptr;  // in g_UiLanguage
std::string g_UiName;           // its tag
std::string g_Road;
int g_Failures = 0;
HWND g_Dialog = nullptr;
DWORD g_DialogThread = 0;

// ---- Reporting ----

std::string Narrow(const std::wstring& w) {
  // With a length of -1 the count includes the terminating zero, so the string is made one
  // shorter: "ab" gives n = 3 and two characters. The second call writes its zero onto the
  // string's own terminator. An empty text (n = 1) and a failed conversion (n = 0) both return an
  // empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

// Records a failure and returns, so a caller that cannot go on without the checked thing has to
// leave by itself. The flush keeps the line in the log even if the driver later hangs or is ended
// from outside.
void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++g_Failures;
  printf("FAIL [%s/%s] %s\n", g_UiName.c_str(), g_Road.c_str(), what.c_str());
  fflush(stdout);
}

void CheckText(const std::wstring& got, const std::wstring& want, const std::string& what) {
  Check(got == want, what + ": got \"" + Narrow(got) + "\", want \"" + Narrow(want) + "\"");
}

void CheckStartsWith(const std::wstring& got, const std::wstring& want, const std::string& what) {
  // Comparing from position 0 over want's length is a starts-with test. A text shorter than the
  // wanted start simply compares unequal. The report cuts the text to 120 characters, because it
  // may be a whole licence.
  Check(got.compare(0, want.size(), want) == 0,
        what + ": got \"" + Narrow(got.substr(0, 120)) + "\", want it to start \"" + Narrow(want) + "\"");
}

void Step(const char* what) {
  printf("step [%s/%s] %s\n", g_UiName.c_str(), g_Road.c_str(), what);
  fflush(stdout);
}

// ---- The other process's controls ----

HWND Item(int id) { return GetDlgItem(g_Dialog, id); }

// WM_GETTEXT across processes; GetWindowTextW would return nothing for edit controls.
std::wstring Text(HWND window) {
  // Static, to keep 128 KB off the stack. Each call overwrites it, but the return value is a copy,
  // so callers may hold several results at once. It must not be used from two threads.
  static wchar_t buffer[65536];
  // Cleared first, so that a window which answers without writing gives an empty text and not the
  // text of the previous call.
  buffer[0] = L'\0';
  DWORD_PTR copied = 0;
  // The limit of five seconds keeps a hung wizard from hanging the driver. A missing control (null
  // handle) fails here as well, and the marker text then shows up in the failed comparison.
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 65536, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                           5000, &copied)) {
    return L"<no answer>";
  }
  buffer[65535] = L'\0';
  return buffer;
}

// GetFocus would see only the driver's own thread, so the dialog's thread is asked instead. Null
// means that nothing there has the focus or that the query failed.
HWND Focus() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(g_DialogThread, &info)) return nullptr;
  return info.hwndFocus;
}

void Settle() {
  // A sent message is answered only once the dialog's thread has handled what came before it.
  DWORD_PTR ignored;
  SendMessageTimeoutW(g_Dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

// A user's click: only on a visible, enabled control. Buttons that end the dialog are posted, so
// that the driver is not waiting inside the dialog's last message.
bool Click(int id, bool endsDialog = false) {
  // A control that cannot be clicked counts as a failure and receives no message. Most callers
  // ignore the result and walk on, so one missing click can be followed by several failed page
  // checks.
  HWND control = Item(id);
  bool clickable = control && IsWindowVisible(control) && IsWindowEnabled(control);
  Check(clickable, "control " + std::to_string(id) + " is visible and enabled for the click");
  if (!clickable) return false;
  if (endsDialog) {
    PostMessageW(control, BM_CLICK, 0, 0);
  } else {
    DWORD_PTR ignored;
    // The sent click returns after the button's handler has run, so a CheckPage straight after
    // Click sees the new page without any polling.
    SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    Settle();
  }
  return true;
}

// Screenshots are an extra: a failure prints a note and does not count as a failed check, and
// without QUILLON_BUILD_DIR nothing is attempted.
void Screenshot(const char* name) {
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  if (!build) return;
  // Let the last change be painted before the display is read.
  if (g_Dialog && IsWindow(g_Dialog)) RedrawWindow(g_Dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sleep(800);
  std::string dir = std::string(build) + "/screenshots/" + g_UiName;
  std::string file = dir + "/" + name + ".png";
  // Written under a temporary name and renamed when complete: the Unix process is not waitable
  // from here, so the driver waits for the finished file instead.
  std::string command = "/bin/sh -c \"mkdir -p '" + dir + "' && rm -f '" + file + "' && import -window root '" +
                        file + ".part.png' && mv '" + file + ".part.png' '" + file + "'\"";
  std::wstring wide(command.begin(), command.end());
  std::wstring done = WinePathFromUnix(file);
  // Removes the picture of an earlier run before the shell starts. The shell command deletes it
  // too, but perhaps only after the wait loop below has seen the old file and taken it for the new
  // one.
  DeleteFileW(done.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    printf("note: no screenshot %s (error %lu)\n", name, GetLastError());
    return;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The unsigned difference of two tick counts stays right when the counter wraps: a start of
  // 0xFFFFFFF0 and a present value of 0x10 give 32 ms. The other polling loops rely on the same
  // form.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(50)) {
    if (GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  }
  printf("note: screenshot %s not written\n", name);
}

// ---- The page table ----

struct PageState {
  // One row of expected states; CheckPage compares the whole wizard with it. The rows below are
  // filled by position: page, Cancel, Back, Next, licence controls shown, focus.
  int page;
  bool cancel, back, next;     // enabled
  bool licenceShown;           // 1005 to 1008
  int focus;                   // expected focused control, 0 when the page leaves it as it was
};

void CheckPage(const PageState& s) {
  const std::string p = "page " + std::to_string(s.page) + ": ";
  Check(IsWindow(g_Dialog) && IsWindowVisible(g_Dialog), p + "the wizard is open");
  CheckText(Text(g_Dialog), kTitle, p + "caption");
  CheckText(Text(Item(IDC_TITLE)), g_Ui->heading[s.page], p + "heading");
  if (s.licenceShown) {
    CheckText(Text(Item(IDC_LICENSE_PROMPT)), g_Ui->text[s.page], p + "licence prompt");
  } else if (s.page == kFailedPage) {
    // The page's own text, and below it what failed when the worker named it.
    CheckStartsWith(Text(Item(IDC_MESSAGE)), g_Ui->text[s.page], p + "message");
  } else {
    CheckText(Text(Item(IDC_MESSAGE)), g_Ui->text[s.page], p + "message");
  }
  Check((IsWindowEnabled(Item(IDCANCEL)) != 0) == s.cancel, p + "Cancel enabled state");
  Check((IsWindowEnabled(Item(IDC_BACK)) != 0) == s.back, p + "Back enabled state");
  Check((IsWindowEnabled(Item(IDC_NEXT)) != 0) == s.next, p + "Next enabled state");
  for (int id = IDC_LICENSE_TEXT; id <= IDC_LICENSE_PROMPT; ++id) {
    Check((IsWindowVisible(Item(id)) != 0) == s.licenceShown, p + "visibility of control " + std::to_string(id));
  }
  Check((IsWindowVisible(Item(IDC_MESSAGE)) != 0) == !s.licenceShown, p + "visibility of the message");
  for (int id : {IDCANCEL, IDC_BACK, IDC_NEXT}) Check(IsWindowVisible(Item(id)) != 0, p + "button visible");
  if (s.focus) Check(Focus() == Item(s.focus), p + "focus on control " + std::to_string(s.focus));
  const bool last = s.page >= kCompletePage;
  std::wstring next = Text(Item(IDC_NEXT));
  if (last) {
    CheckText(next, g_Ui->close, p + "Next caption");
  } else {
    Check(next != g_Ui->close, p + "Next keeps its template caption");
  }
}

// Nothing lies before the first page, so Back is off while Cancel and Next are on; the focus is
// expected on Cancel.
const PageState kPage1{kWelcomePage, true, false, true, false, IDCANCEL};
// The first visit to the licence: Next stays off until the user agrees.
const PageState kPage2Disagreed{kLicensePage, true, true, false, true, IDCANCEL};
// Arriving on the page again after agreeing: Next is on at once and the focus is back on Cancel.
// The clicked rows differ only in leaving the focus unchecked.
const PageState kPage2Agreed{kLicensePage, true, true, true, true, IDCANCEL};
// After a click on a radio button the focus is on that button, as for a user.
const PageState kPage2AgreedClicked{kLicensePage, true, true, true, true, 0};
const PageState kPage2DisagreedClicked{kLicensePage, true, true, false, true, 0};
const PageState kPage3{kConfirmPage, true, true, true, false, 0};
// While files are being installed none of the three buttons can be used.
const PageState kPage4{kProgressPage, false, false, false, false, 0};
// Both last pages leave just Next enabled, which by then carries the Close caption.
const PageState kPage5{kCompletePage, false, false, true, false, 0};
const PageState kPage6{kFailedPage, false, false, true, false, 0};

// ---- Machine state ----

std::wstring ProgramFiles() {
  // The shell answers for the driver's own process. A 32-bit driver under WOW64 therefore gets
  // Program Files (x86), the same folder as the 32-bit setup program; CheckWow64Placement depends
  // on this.
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
  return path;
}
std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}
std::wstring VendorFolder() { return ProgramFiles() + L"\\" + kVendorWord; }
std::wstring InstallFolder() { return VendorFolder() + L"\\" + kInstallFolderName; }
// This and the desktop shortcut are looked up in the current user's folders, so driver and setup
// program have to run as the same user.
std::wstring StartMenuShortcut() { return SpecialFolder(CSIDL_PROGRAMS) + L"\\" + kTitle + L".lnk"; }
std::wstring DesktopShortcut() { return SpecialFolder(CSIDL_DESKTOP) + L"\\" + kTitle + L".lnk"; }

// Puts the machine into the state of never having had the product, before a road and again after
// it. Results are ignored because most of these things are normally absent. It deletes a real
// installation just as readily, so the driver belongs in a test prefix.
void CleanMachine() {
  RemoveTree(VendorFolder());  // a file of that name as well as the folder
  DeleteFileW(StartMenuShortcut().c_str());
  DeleteFileW(DesktopShortcut().c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
}

// Folders in the temporary folder whose names start with the setup program's stem.
std::set<std::wstring> StagingFolders(const std::wstring& stem) {
  std::set<std::wstring> found;
  wchar_t temp[MAX_PATH];
  // The path comes back with a trailing backslash, so stem and names are appended directly. The
  // setup program inherits the driver's environment and so uses the same temporary folder.
  GetTempPathW(MAX_PATH, temp);
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((std::wstring(temp) + stem + L"*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) found.insert(std::wstring(temp) + data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return found;
}

bool WorkingFoldersBackWithin5s(const std::set<std::wstring>& before) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 5000; Sleep(50)) {
    if (StagingFolders(L"Uninst") == before) return true;
  }
  return false;
}

namespace {

bool DigitsAt(const std::wstring& text, size_t at, size_t count) {
  if (text.size() < at + count) return false;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
  }
  return true;
}

// Written out here, apart from the programs' own code, so that a changed name shows.
bool NamedAsDefaultLog(const std::wstring& name, const std::wstring& program) {
  const std::wstring version = QUILLON_FILE_VERSION_TEXT;
  const size_t p = program.size();
  if (name.compare(0, p + 1, program + L" ") != 0 || !DigitsAt(name, p + 1, 8) || name.size() < p + 22 ||
      name[p + 9] != L'-' || !DigitsAt(name, p + 10, 6) || name[p + 16] != L'.' || !DigitsAt(name, p + 17, 3) ||
      name.compare(p + 20, 2, L"Z ") != 0 || name.compare(p + 22, version.size() + 1, version + L" ") != 0) {
    return false;
  }
  const size_t at = p + 22 + version.size() + 1;
  const size_t end = name.size() >= 4 ? name.size() - 4 : 0;
  if (name.compare(end, 4, L".log") != 0 || at >= end) return false;
  const size_t dash = name.find(L'-', at);
  for (size_t i = at; i < end; ++i) {
    if (i == dash && i > at && i + 1 < end) continue;
    if (name[i] < L'0' || name[i] > L'9') return false;
  }
  return true;
}

}  // namespace

std::vector<std::wstring> DefaultLogs(const std::wstring& program) {
  std::vector<std::wstring> logs;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((std::wstring(temp) + program + L" *").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return logs;
  do {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    Check(NamedAsDefaultLog(data.cFileName, program), "a log in the temporary folder named as a run's own: " +
                                                          Narrow(data.cFileName));
    logs.push_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  std::sort(logs.begin(), logs.end());
  return logs;
}

std::wstring NewestDefaultLog(const std::wstring& program) {
  const std::vector<std::wstring> logs = DefaultLogs(program);
  if (logs.empty()) return L"";
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + logs.back();
}

std::wstring WithLogLocation(const std::wstring& text, const std::wstring& log) {
  return text + L"\n\n" + expected::kLogLocationStart.In(*g_UiLanguage) + L"\n" + log;
}

// Plain files only; the folder test also drops "." and "..". A missing folder gives an empty list,
// which CheckInstalledTree then reports as holding 0 files.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
  } while (FindNextFileW(h, &data));
  FindClose(h);
  return names;
}

// Returns 0 for a missing file as well as for an empty one. The high half is widened before the
// shift, as shifting a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301.
unsigned long long FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// ---- The installed tree, written by hand ----

// The 17 files that the copy puts into the install folder's root, each with the MODULE resource
// it is decoded from and whether that has an English and a Japanese variant.
struct PayloadFile {
  const wchar_t* name;
  const wchar_t* resource;
  bool variants;
};
const PayloadFile kRootBeforeLayout[] = {
    {L"Lockmere.exe", L"LOCKMERE", false},
    {L"Readme.txt", L"README.RTF", true},
    {L"Tallen.exe", L"TALLEN", false},
    {L"Morrow.exe", L"MORROW", false},
    {L"License.rtf", L"LICENSE.RTF", true},
    {L"Tallen.chm", L"TALLEN.CHM", true},
    {L"default.ini", L"DEFAULT.INI", false},
    {L"english.ini", L"ENGLISH.INI", false},
    {L"japanese.ini", L"JAPANESE.INI", false},
    {L"setting.ini", L"SETTING.INI", false},
    {L"Dravformat132.sys", L"DRAVFORMAT132.SYS", false},
    {L"Dravformat164.sys", L"DRAVFORMAT164.SYS", false},
    {L"DravformatCUI32.exe", L"DRAVFORMATCUI32.EXE", false},
    {L"DravformatCUI64.exe", L"DRAVFORMATCUI64.EXE", false},
    {L"StickFormatCUI.exe", L"STICKFORMATCUI.EXE", false},
    {L"QuillonSvc_Setup.exe", L"QUILLONSVC_SETUP.EXE", false},
    {L"Uninst.exe", L"UNINST.EXE", false},
};
// The layout's copies of root files into the component folders; the moved ones leave the root.
struct ComponentCopy {
  const wchar_t* folder;
  const wchar_t* name;
  bool moved;
};
const ComponentCopy kComponentCopies[] = {
    {L"Tallen", L"Tallen.exe", true},
    {L"Tallen\\extra", L"default.ini", false},
    {L"Tallen\\extra", L"english.ini", false},
    {L"Tallen\\extra", L"japanese.ini", false},
    {L"Tallen\\extra", L"setting.ini", true},
    {L"Tallen\\extra", L"QuillonSvc_Setup.exe", true},
    {L"Morrow", L"Morrow.exe", true},
    {L"Morrow\\extra", L"default.ini", false},
    {L"Morrow\\extra", L"english.ini", false},
    {L"Morrow\\extra", L"japanese.ini", false},
};
// The folders of the tree and the folders each holds.
const struct {
  const wchar_t* folder;  // "" for the install folder
  std::vector<std::wstring> folders;
} kTreeFolders[] = {
    {L"", {L"Morrow", L"Tallen"}},
    {L"Tallen", {L"extra"}},
    {L"Tallen\\extra", {}},
    {L"Morrow", {L"extra"}},
    {L"Morrow\\extra", {}},
};

// A payload file's bytes as the built program carries it: its resource decoded at build time
// (tests/e2e/decode-payload.py), in this interface's variant.
const std::vector<unsigned char>& DecodedPayload(const PayloadFile& file) {
  static std::map<std::wstring, std::vector<unsigned char>> decoded;
  const std::wstring name = std::wstring(file.resource) + L"." + (file.variants ? g_Ui->payloadFolder : L"1041");
  auto found = decoded.find(name);
  if (found == decoded.end()) {
    found = decoded.emplace(name, ReadAll(BuildPath(L"tests\\e2e\\decoded-payload\\") + name)).first;
  }
  return found->second;
}

const PayloadFile* PayloadFileNamed(const std::wstring& name) {
  for (const PayloadFile& file : kRootBeforeLayout) {
    if (name == file.name) return &file;
  }
  return nullptr;
}

// Every folder of the installed tree holds exactly its files and folders, and every file holds
// exactly the bytes of the payload file it was copied from.
void CheckEveryInstalledByte() {
  const std::wstring root = InstallFolder();
  std::map<std::wstring, std::set<std::wstring>> want;  // folder -> its files
  for (const PayloadFile& file : kRootBeforeLayout) want[L""].insert(file.name);
  for (const ComponentCopy& copy : kComponentCopies) {
    want[copy.folder].insert(copy.name);
    if (copy.moved) want[L""].erase(copy.name);
  }
  for (const auto& level : kTreeFolders) {
    const std::wstring folder = level.folder[0] ? root + L"\\" + level.folder : root;
    std::set<std::wstring> files, folders;
    for (const std::wstring& name : FolderEntries(folder)) (IsFolder(folder + L"\\" + name) ? folders : files).insert(name);
    const std::set<std::wstring> wantFolders(level.folders.begin(), level.folders.end());
    Check(folders == wantFolders, "the folders in " + Narrow(folder));
    std::string odd;
    for (const std::wstring& name : files) odd += want[level.folder].count(name) ? "" : " extra " + Narrow(name);
    for (const std::wstring& name : want[level.folder]) odd += files.count(name) ? "" : " missing " + Narrow(name);
    Check(odd.empty(), "the files in " + Narrow(folder) + ":" + odd);
    for (const std::wstring& name : want[level.folder]) {
      const PayloadFile* source = PayloadFileNamed(name);
      const std::vector<unsigned char>& bytes = DecodedPayload(*source);
      Check(!bytes.empty() && ReadAll(folder + L"\\" + name) == bytes,
            "installed " + Narrow(folder + L"\\" + name) + " holds the bytes of the resource " + Narrow(source->resource) +
                (source->variants ? std::string(" (") + Narrow(g_Ui->payloadFolder) + ")" : ""));
    }
  }
}

void CheckInstalledTree() {
  CheckEveryInstalledByte();
  const std::wstring root = InstallFolder();
  std::vector<std::wstring> levels = {L""};
  for (const std::wstring& folder : LayoutFolders()) levels.push_back(folder);
  for (const std::wstring& level : levels) {
    std::wstring folder = level.empty() ? root : root + L"\\" + level;
    std::vector<std::wstring> present = FilesIn(folder);
    std::vector<std::wstring> files = InstalledFilesIn(level);
    Check(present.size() == files.size(),
          "installed " + Narrow(folder) + " holds " + std::to_string(present.size()) + " files, want " +
              std::to_string(files.size()));
    for (const std::wstring& name : files) {
      std::wstring path = folder + L"\\" + name;
      Check(Exists(path) && FileSize(path) > 0, "installed file " + Narrow(path));
    }
  }
  // The two-language files are this interface's variants, byte for byte.
  const std::wstring variant = SourcePath(L"payload\\") + g_Ui->payloadFolder;
  Check(ReadAll(root + L"\\License.rtf") == ReadAll(variant + L"\\License.rtf"), "License.rtf is the UI's variant");
  Check(ReadAll(root + L"\\Readme.txt") == ReadAll(variant + L"\\Readme.txt"), "Readme.txt is the UI's variant");
  const std::wstring ini = SourcePath(L"payload\\default.ini");
  Check(ReadAll(root + L"\\Tallen\\extra\\default.ini") == ReadAll(ini), "default.ini copied unchanged");

  // Root files carry the normal attribute only (Wine reports every file as archive, so compare
  // with a probe file set to normal).
  std::wstring probe = SpecialFolder(CSIDL_DESKTOP) + L"\\attribute-probe.tmp";
  FILE* f = _wfopen(probe.c_str(), L"wb");
  if (f) fclose(f);
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  DWORD normal = GetFileAttributesW(probe.c_str());
  DeleteFileW(probe.c_str());
  for (const std::wstring& name : InstalledRootFiles()) {
    DWORD a = GetFileAttributesW((root + L"\\" + name).c_str());
    Check(a == normal && !(a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)),
          "attributes of " + Narrow(name));
  }
}

unsigned long long InstalledPayloadBytes() {
  // Each payload file counted once, where the copy loop put it: the root's thirteen plus the four
  // that the layout moved away.
  const std::wstring root = InstallFolder();
  unsigned long long total = 0;
  // Sums what is in the root now, so it is meaningful only while the installation is untouched.
  // Tallen\extra\default.ini is not part of the sum. CheckUninstallEntry derives the expected
  // EstimatedSize from the result.
  for (const std::wstring& name : FilesIn(root)) total += FileSize(root + L"\\" + name);
  for (const wchar_t* moved : {L"\\Tallen\\Tallen.exe", L"\\Morrow\\Morrow.exe", L"\\Tallen\\extra\\setting.ini",
                               L"\\Tallen\\extra\\QuillonSvc_Setup.exe"}) {
    total += FileSize(root + moved);
  }
  return total;
}

// Loads the link through the shell's own object, which needs COM on this thread; main initialises
// it before any road runs.
void CheckShortcut(const std::wstring& path) {
  Check(Exists(path), "shortcut " + Narrow(path) + " exists");
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    Check(false, "shell link object");
    return;
  }
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
    wchar_t text[MAX_PATH * 2];
    text[0] = L'\0';
    // The raw path is what the link file stores, with nothing expanded, so the comparison is with
    // what was written. It ignores case, as Windows paths do.
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    Check(_wcsicmp(text, (InstallFolder() + L"\\Lockmere.exe").c_str()) == 0,
          "shortcut target: " + Narrow(text));
    // The buffer is emptied before each getter, so that the answer to one question cannot be read
    // as the answer to the next.
    text[0] = L'\0';
    link->GetArguments(text, MAX_PATH);
    CheckText(text, L"", "shortcut arguments");
    text[0] = L'\0';
    link->GetWorkingDirectory(text, MAX_PATH);
    CheckText(text, L"", "shortcut working folder");
    text[0] = L'\0';
    link->GetDescription(text, MAX_PATH);
    CheckText(text, L"", "shortcut description");
  } else {
    Check(false, "shortcut " + Narrow(path) + " loads");
  }
  // Null when the query for the interface failed, whereas the link itself exists on every path
  // that gets here.
  if (file) file->Release();
  link->Release();
}

// Under WOW64 (a 64-bit prefix) the 32-bit program installs into "Program Files (x86)" and
// registers in the registry's 32-bit view, where 64-bit Windows keeps 32-bit programs' entries.
void CheckWow64Placement() {
  // Does nothing in a process that is not under WOW64, or if the question fails, so
  // CheckUninstallEntry can call it unconditionally.
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return;
  Check(InstallFolder().find(L"\\Program Files (x86)\\") != std::wstring::npos,
        "under WOW64 the install folder is in Program Files (x86): " + Narrow(InstallFolder()));
  HKEY key = nullptr;
  // The flag asks for the 64-bit view explicitly; without it a 32-bit driver would be redirected
  // to the 32-bit view and find the very entry that should be absent here.
  bool in64 = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
  if (in64) RegCloseKey(key);
  Check(!in64, "under WOW64 the uninstall entry is not in the 64-bit view");
  // Skips the leading SOFTWARE of the key and puts the WOW64 branch in its place: SOFTWARE\X
  // becomes SOFTWARE\WOW6432Node\X. The key therefore has to start with exactly that word.
  std::wstring wowPath = std::wstring(L"SOFTWARE\\WOW6432Node") + (kUninstallKey + wcslen(L"SOFTWARE"));
  bool inWow = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wowPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
  if (inWow) RegCloseKey(key);
  Check(inWow, "under WOW64 the uninstall entry is under WOW6432Node");
}

void CheckUninstallEntry() {
  CheckWow64Placement();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    Check(false, "uninstall key exists");
    return;
  }
  DWORD values = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
  Check(values == 18, "uninstall key holds " + std::to_string(values) + " values, want 18");

  // Written before midnight and read after it, the entry carries the day before.
  std::wstring installDate = LocalDate();
  wchar_t written[16] = L"";
  DWORD writtenBytes = sizeof written - sizeof(wchar_t);
  if (RegQueryValueExW(key, L"InstallDate", nullptr, nullptr, reinterpret_cast<BYTE*>(written), &writtenBytes) ==
          ERROR_SUCCESS &&
      LocalDate(10) == written) {
    installDate = written;
  }
  const std::wstring root = InstallFolder();
  const std::wstring command = L"\"" + root + L"\\Uninst.exe\" \"" + expected::kUninstallKeyName + L"\" \"" + kTitle +
                               L"\" \"" + expected::kUninstallCode + L"\"";
  const struct { const wchar_t* name; std::wstring data; } strings[] = {
      {L"DisplayName", kTitle},        {L"UninstallString", command},
      {L"InstallLocation", root},      {L"DisplayVersion", expected::kVersionLabel},
      {L"Publisher", L"VELTO INC."},   {L"DisplayIcon", root + L"\\Lockmere.exe"},
      {L"HelpLink", kWebAddress},      {L"URLInfoAbout", kWebAddress},
      {L"URLUpdateInfo", kWebAddress},     {L"QuietUninstallString", command + L" /quiet"},
      {L"InstallDate", installDate},
  };
  for (const auto& s : strings) {
    wchar_t data[1024];
    DWORD type = 0, bytes = sizeof data;
    LONG rc = RegQueryValueExW(key, s.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes);
    Check(rc == ERROR_SUCCESS && type == REG_SZ, "value " + Narrow(s.name) + " is REG_SZ");
    if (rc != ERROR_SUCCESS) continue;
    Check(bytes == 2 * (s.data.size() + 1), "value " + Narrow(s.name) + " byte count " + std::to_string(bytes));
    CheckText(data, s.data, "value " + Narrow(s.name));
  }
  const struct { const wchar_t* name; DWORD data; } dwords[] = {
      {L"NoModify", 1}, {L"NoRepair", 1},
      {L"EstimatedSize", static_cast<DWORD>(InstalledPayloadBytes() & 0xFFFFFFFFu) >> 10},
      {L"MajorVersion", expected::kVersionMajor}, {L"MinorVersion", expected::kVersionMinor},
      {L"VersionMajor", expected::kVersionMajor}, {L"VersionMinor", expected::kVersionMinor},
  };
  for (const auto& d : dwords) {
    DWORD data = 0, type = 0, bytes = sizeof data;
    LONG rc = RegQueryValueExW(key, d.name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
    Check(rc == ERROR_SUCCESS && type == REG_DWORD && bytes == 4, "value " + Narrow(d.name) + " is a 4-byte REG_DWORD");
    Check(data == d.data, "value " + Narrow(d.name) + " = " + std::to_string(data) + ", want " + std::to_string(d.data));
  }
  RegCloseKey(key);
}

// ---- Other processes ----

// The command as the platform runs it: the first quoted field is the program.
Process Run(std::wstring command, const std::vector<wchar_t>* environment) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Null lets the child inherit the driver's environment. A block of its own must be wide text
  // ending in two zeros; the flag passed with it tells the platform that it is Unicode. The cast
  // is there because the parameter is not const.
  void* block = environment ? const_cast<wchar_t*>(environment->data()) : nullptr;
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, environment ? CREATE_UNICODE_ENVIRONMENT : 0, block,
                      nullptr, &si, &pi)) {
    Check(false, "start " + Narrow(command) + " (error " + std::to_string(GetLastError()) + ")");
    // An empty Process has no handle, and AwaitExit answers 99 for it, so callers need no separate
    // path for a failed start.
    return {};
  }
  CloseHandle(pi.hThread);
  // The caller now owns the process handle; AwaitExit is what closes it.
  return {pi.hProcess, pi.dwProcessId};
}

// Waits up to a minute and kills a process that has not ended. The code 99 stands both for never
// started and for killed by the driver.
DWORD AwaitExit(Process& process, const char* what) {
  DWORD code = 99;
  if (!process.handle) return code;
  if (WaitForSingleObject(process.handle, 60000) != WAIT_OBJECT_0) {
    Check(false, std::string(what) + " ended");
    TerminateProcess(process.handle, 99);
    // TerminateProcess only starts the ending, so the driver waits again before it reads the exit
    // code.
    WaitForSingleObject(process.handle, 5000);
  }
  GetExitCodeProcess(process.handle, &code);
  CloseHandle(process.handle);
  // Marks the handle as used up: a second call returns 99 at once and does not wait on a closed
  // handle.
  process.handle = nullptr;
  return code;
}

BOOL CALLBACK CollectVisible(HWND window, LPARAM lp) {
  if (IsWindowVisible(window)) reinterpret_cast<std::set<HWND>*>(lp)->insert(window);
  return TRUE;
}

std::set<HWND> VisibleTopLevelWindows() {
  std::set<HWND> windows;
  EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

DWORD RunWatched(const std::wstring& command, bool* shown, const std::vector<wchar_t>* environment,
                 bool endWhenShown) {
  // Taken before the start, so that windows already on the display are not blamed on the command.
  // Every window that appears later counts, whichever process owns it, which covers helpers the
  // command starts; the display must otherwise be quiet.
  const std::set<HWND> before = VisibleTopLevelWindows();
  *shown = false;
  Process process = Run(command, environment);
  if (!process.handle) return 99;
  DWORD start = GetTickCount();
  // The 5 ms wait is both the test for the end and the pause between two looks at the display.
  // After a minute the loop gives up and AwaitExit takes over with its own limit.
  while (WaitForSingleObject(process.handle, 5) == WAIT_TIMEOUT && GetTickCount() - start < 60000) {
    for (HWND window : VisibleTopLevelWindows()) {
      if (!before.count(window)) *shown = true;
    }
    if (*shown && endWhenShown) {
      // A command that should have stayed hidden gets one second to end by itself and is then
      // killed, since nobody will answer its window. The next wait in the loop condition sees the
      // end.
      WaitForSingleObject(process.handle, 1000);
      TerminateProcess(process.handle, 99);
    }
  }
  return AwaitExit(process, "the watched command");
}

// Freezes a process except for one thread, such as the one that serves its window. Only threads
// that really were suspended are returned, and the caller must hand them to ReleaseThreads or the
// process stays frozen. A thread started after the snapshot is not held.
std::vector<HANDLE> HoldThreadsOf(DWORD pid, DWORD keepThread) {
  std::vector<HANDLE> held;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return held;
  THREADENTRY32 entry{};
  // Thread32First refuses an entry whose size field is not set.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot lists the threads of the whole system, so the owner has to be compared here.
    if (entry.th32OwnerProcessID != pid || entry.th32ThreadID == keepThread) continue;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      CloseHandle(thread);
      continue;
    }
    held.push_back(thread);
  }
  CloseHandle(snapshot);
  return held;
}

void ReleaseThreads(std::vector<HANDLE>& threads) {
  for (HANDLE thread : threads) {
    // One resume undoes the one suspend made by HoldThreadsOf. Emptying the list afterwards makes
    // a second release do nothing.
    ResumeThread(thread);
    CloseHandle(thread);
  }
  threads.clear();
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = L"";
  // For a window of another process this reads the stored caption without sending a message, so it
  // returns even when that window's thread is held or hung. Text is the one to use for the
  // contents of controls.
  GetWindowTextW(window, text, 512);
  return text;
}

bool InstallationMutexExists() {
  // The tests' own spelling: the name is part of the contract with the uninstaller and other versions.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, expected::kInstallationMutex);
  if (mutex) CloseHandle(mutex);
  return mutex != nullptr;
}

bool EntryExists() {
  HKEY key = nullptr;
  bool exists = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key) RegCloseKey(key);
  return exists;
}

// ---- The setup process ----

PROCESS_INFORMATION g_Setup{};

bool Start(const std::wstring& exe, const std::wstring& arguments) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  std::wstring command = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &g_Setup)) {
    Check(false, "start " + Narrow(exe));
    return false;
  }
  return true;
}

// Carries the question into FindTopLevel and the answer back. The window must be null before each
// search, as the callback writes it only on a match.
struct Found {
  DWORD pid;
  bool wantWizard;
  HWND window;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  // Returning TRUE asks for the next window; FALSE, at the match, ends the enumeration.
  if (pid != f->pid) return TRUE;
  wchar_t caption[128] = L"";
  GetWindowTextW(window, caption, 128);
  if (wcscmp(caption, kTitle) != 0) return TRUE;
  // The wizard and the start-up box share the caption; only the wizard has a Next button.
  if ((GetDlgItem(window, IDC_NEXT) != nullptr) != f->wantWizard) return TRUE;
  f->window = window;
  return FALSE;
}

HWND WaitForWindowOf(DWORD pid, HANDLE process, bool wizard, DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50)) {
    Found f{pid, wizard, nullptr};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&f));
    // A match that is still hidden is not accepted, and the search is repeated, so the caller gets
    // a window a user could see.
    if (f.window && IsWindowVisible(f.window)) return f.window;
    // Ends the wait early when the process is gone. The check comes after the search, so each
    // round looks for the window before giving up.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

// A top-level window of the setup process with the product title as caption, once visible.
HWND WaitForWindow(bool wizard, DWORD timeoutMs) {
  return WaitForWindowOf(g_Setup.dwProcessId, g_Setup.hProcess, wizard, timeoutMs);
}

bool WaitForHeading(int page, DWORD timeoutMs) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(50)) {
    // Looks for the heading before asking whether the wizard still exists. A wizard that closes
    // itself ends the wait at once with false.
    if (Text(Item(IDC_TITLE)) == g_Ui->heading[page]) return true;
    if (!IsWindow(g_Dialog)) return false;
  }
  return false;
}

// Collects the exit code and closes the handles in g_Setup, so it must be called once for each
// Start. A process that outlives the limit is a failure and is killed with 99, which leaves the
// machine free for the next run.
DWORD WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(g_Setup.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    Check(false, "the setup program ended");
    TerminateProcess(g_Setup.hProcess, 99);
    WaitForSingleObject(g_Setup.hProcess, 5000);
  }
  DWORD code = 0;
  GetExitCodeProcess(g_Setup.hProcess, &code);
  CloseHandle(g_Setup.hThread);
  CloseHandle(g_Setup.hProcess);
  return code;
}

bool OpenWizard() {
  g_Dialog = WaitForWindow(true, 60000);
  Check(g_Dialog != nullptr, "the wizard window appears");
  if (!g_Dialog) return false;
  g_DialogThread = GetWindowThreadProcessId(g_Dialog, nullptr);
  // The controls exist before the first page is complete: wait for its heading.
  WaitForHeading(kWelcomePage, 5000);
  return true;
}

void CheckCentredOnDesktop() {
  RECT w, d;
  GetWindowRect(g_Dialog, &w);
  GetWindowRect(GetDesktopWindow(), &d);
  // The same whole-number division decides the expected corner, with no tolerance: a window 501
  // wide on a desktop 1024 wide belongs at 523 / 2 = 261.
  long left = d.left + ((d.right - d.left) - (w.right - w.left)) / 2;
  long top = d.top + ((d.bottom - d.top) - (w.bottom - w.top)) / 2;
  Check(w.left == left && w.top == top, "page 1 is centred on the desktop: at " + std::to_string(w.left) + "," +
                                            std::to_string(w.top) + ", want " + std::to_string(left) + "," +
                                            std::to_string(top));
}

void CheckLicenceShown(bool expectDocument) {
  HWND licence = Item(IDC_LICENSE_TEXT);
  std::wstring text = Text(licence);
  // Without a licence file the control is still there but has to be empty.
  if (!expectDocument) {
    CheckText(text, L"", "licence control is empty");
    return;
  }
  CheckStartsWith(text, g_Ui->licenceStart, "licence shown as formatted text from its first line");
  Check(text.find(L"\\rtf") == std::wstring::npos && text.find(L"\\par") == std::wstring::npos,
        "licence shows no RTF source");
  DWORD_PTR selection = 1, firstLine = 1;
  SendMessageTimeoutW(licence, EM_GETSEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &selection);
  SendMessageTimeoutW(licence, EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG, 5000, &firstLine);
  // EM_GETSEL answers with the start of the selection in the low word and its end in the high
  // word, so zero means that nothing is selected and the caret is at the very beginning.
  Check(selection == 0, "licence caret at 0");
  Check(firstLine == 0, "licence shown from its first line");
}

// Pages 1 to 3 with every check of the table; leaves the wizard on page 3, agreed.
void WalkToConfirmation(bool licenceDocument, bool screenshots) {
  Step("page 1");
  // Needs a wizard that has just opened: the first visits and the default choice can be checked
  // only once per run.
  CheckPage(kPage1);
  CheckCentredOnDesktop();
  if (screenshots) Screenshot("page1-welcome");

  Step("page 2, first visit");
  Click(IDC_NEXT);
  CheckPage(kPage2Disagreed);
  Check(SendMessageW(Item(IDC_DISAGREE), BM_GETCHECK, 0, 0) == BST_CHECKED, "Do not agree is preselected");
  CheckLicenceShown(licenceDocument);
  if (screenshots) Screenshot("page2-licence");

  Step("page 2, agree and disagree");
  // Agree, disagree, agree: Next must follow the choice in both directions, not merely switch on
  // at the first click.
  Click(IDC_AGREE);
  CheckPage(kPage2AgreedClicked);
  Click(IDC_DISAGREE);
  CheckPage(kPage2DisagreedClicked);
  Click(IDC_AGREE);
  CheckPage(kPage2AgreedClicked);

  Step("page 2, a notification that is not a click");
  // With the checks swapped behind its back, a focus notification must not re-evaluate Next.
  DWORD_PTR ignored;
  // BM_SETCHECK moves the mark without the notification of a click. The marks now say disagree
  // while Next is still enabled, so a handler that looked at them on any of the codes below would
  // disable Next and fail the page check.
  SendMessageTimeoutW(Item(IDC_AGREE), BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  SendMessageTimeoutW(Item(IDC_DISAGREE), BM_SETCHECK, BST_CHECKED, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  for (WORD code : {BN_SETFOCUS, BN_KILLFOCUS, BN_DOUBLECLICKED}) {
    SendMessageTimeoutW(g_Dialog, WM_COMMAND, MAKEWPARAM(IDC_DISAGREE, code),
                        reinterpret_cast<LPARAM>(Item(IDC_DISAGREE)), SMTO_ABORTIFHUNG, 5000, &ignored);
  }
  CheckPage(kPage2AgreedClicked);
  // A real click brings the marks and the wizard's own idea of the choice together again before
  // the walk goes on.
  Click(IDC_AGREE);
  CheckPage(kPage2AgreedClicked);

  Step("back to page 1 and forward again");
  Click(IDC_BACK);
  CheckPage(kPage1);
  Click(IDC_NEXT);
  // The row with the agreement, because leaving the page backwards must not lose the choice; the
  // same is checked below when coming back from page 3.
  CheckPage(kPage2Agreed);

  Step("page 3, back, page 3");
  Click(IDC_NEXT);
  CheckPage(kPage3);
  if (screenshots) Screenshot("page3-confirm");
  Click(IDC_BACK);
  CheckPage(kPage2Agreed);
  Check(SendMessageW(Item(IDC_AGREE), BM_GETCHECK, 0, 0) == BST_CHECKED, "Back from page 3 keeps the agreement");
  Click(IDC_NEXT);
  CheckPage(kPage3);
}

// Next on page 3, then every way a user might try to close the progress page. Each attempt but
// the keystroke is sent, so that it has been handled when the call returns, and must have been
// handled while the progress page was shown (the worker pauses a second before it reports): the
// wizard is still there and still on page 4 after it. The Esc keystroke is posted, as a key
// arrives; it is handled before whatever the road posts next (Close on the last page), so the
// last page and the exit code tell whether it ended the wizard.
void InstallFromConfirmation(bool screenshots) {
  Step("page 4");
  Click(IDC_NEXT);
  CheckPage(kPage4);
  HWND focus = Focus();
  // A key goes to the control with the focus. If all controls are disabled and none has it, the
  // dialog itself gets the key.
  PostMessageW(focus ? focus : g_Dialog, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(focus ? focus : g_Dialog, WM_KEYUP, VK_ESCAPE, 0);
  const struct {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } attempts[] = {
      // Esc, as the dialog layer turns it into Cancel's command even while the button is disabled.
      {"Esc (Cancel's command)", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(Item(IDCANCEL))},
      {"WM_CLOSE", WM_CLOSE, 0, 0},
      {"the close box and Alt+F4 (SC_CLOSE)", WM_SYSCOMMAND, SC_CLOSE, 0},
  };
  for (const auto& a : attempts) {
    DWORD_PTR ignored;
    // A nonzero result only says that the wizard answered within five seconds. Whether it ignored
    // the attempt is decided by the two checks that follow.
    Check(SendMessageTimeoutW(g_Dialog, a.message, a.wParam, a.lParam, SMTO_ABORTIFHUNG, 5000, &ignored) != 0,
          std::string("the wizard answers ") + a.what);
    // Ending the dialog hides it at once; the process ends soon after.
    Check(IsWindow(g_Dialog) && IsWindowVisible(g_Dialog), std::string("page 4 survives ") + a.what);
    CheckText(Text(Item(IDC_TITLE)), g_Ui->heading[kProgressPage], std::string("still page 4 after ") + a.what);
  }
  // After all attempts the complete row is compared once more, so an attempt that merely enabled a
  // button is noticed too.
  CheckPage(kPage4);
  if (screenshots) Screenshot("page4-installing");
}

std::wstring SetupExe(const wchar_t* name) { return BuildPath(name); }

std::wstring ProgressHeading() { return g_Ui->heading[kProgressPage]; }
std::wstring CompleteHeading() { return g_Ui->heading[kCompletePage]; }

// The short way to an installed product, for roads that test what comes afterwards. It neither
// cleans the machine first nor removes the product, and it returns true only if the last page
// appeared and the exit code was 0.
bool InstallProduct() {
  const std::set<std::wstring> before = StagingFolders(L"Quillon_Setup");
  if (!Start(SetupExe(L"Quillon_Setup.exe"))) return false;
  if (!OpenWizard()) {
    // Nothing can be walked without a window, but the process still has to be ended and its
    // handles closed.
    WaitForExit(1000);
    return false;
  }
  Step("install");
  Click(IDC_NEXT);
  Click(IDC_AGREE);
  Click(IDC_NEXT);
  CheckPage(kPage3);
  Click(IDC_NEXT);
  bool installed = WaitForHeading(kCompletePage, 60000);
  Check(installed, "the installation completes");
  // Close is pressed only on the expected page. Otherwise the wizard is left alone, and
  // WaitForExit kills it after its limit and reports that too.
  if (installed) Click(IDC_NEXT, true);
  DWORD code = WaitForExit(30000);
  Check(code == 0, "setup exit code " + std::to_string(code) + ", want 0");
  Check(StagingFolders(L"Quillon_Setup") == before, "the staging folder is removed");
  return installed && code == 0;
}

// Below the failure page's own text, what failed: the path that stood in the way (its line ends
// after a backslash put aside) and the system's text for the error.
void CheckFailureCause(const std::wstring& path) {
  const std::wstring text = Text(Item(IDC_MESSAGE));
  const std::wstring start = g_Ui->text[kFailedPage] + L"\n\n" + expected::kFailedCauseStart.In(*g_UiLanguage) + L"\n";
  Check(text.compare(0, start.size(), start) == 0, "the failure page says what failed: " + Narrow(text));
  if (text.size() < start.size()) return;
  std::wstring rest = text.substr(start.size());
  for (size_t at; (at = rest.find(L"\\\n")) != std::wstring::npos;) rest.erase(at + 1, 1);
  Check(rest.compare(0, path.size(), path) == 0, "it names " + Narrow(path) + ": " + Narrow(rest));
  const size_t line = rest.find(L'\n');
  Check(line != std::wstring::npos && line + 1 < rest.size(), "and gives the system's text: " + Narrow(rest));
  // Below everything, where the run's own log is, its long path broken only after a backslash.
  const std::wstring log = NewestDefaultLog(L"Quillon_Setup");
  const std::wstring location = L"\n\n" + std::wstring(expected::kLogLocationStart.In(*g_UiLanguage)) + L"\n";
  const size_t at = rest.rfind(location);
  Check(!log.empty() && at != std::wstring::npos && rest.substr(at + location.size()) == log,
        "and ends with where the log is, " + Narrow(log) + ": " + Narrow(rest));
}

// The wizard roads, by the page they end on: cancelled on pages 1 to 3, installed to the
// completion page, or failed on page 6 (a file named VELTO where the vendor folder goes); or
// no wizard at all but the start-up box, without the rich edit library.
int RunWizardRoad(const Road& road) {
  const bool full = (road.flags & kRoadFull) != 0;
  const bool noLicence = (road.flags & kRoadNoLicence) != 0;
  const std::wstring exe = noLicence ? BuildPath(L"tests\\e2e\\Quillon_Setup_NoLicence.exe") : SetupExe(L"Quillon_Setup.exe");
  const std::wstring stem = noLicence ? L"Quillon_Setup_NoLicence" : L"Quillon_Setup";
  CleanMachine();
  if (road.flags & kRoadVeltoFile) {
    FILE* f = _wfopen(VendorFolder().c_str(), L"wb");
    Check(f != nullptr, "a file named VELTO in Program Files");
    if (f) fclose(f);
  }
  const bool componentFile = (road.flags & kRoadComponentFile) != 0;
  const std::wstring blocker = componentFile ? InstallFolder() + L"\\Tallen" : VendorFolder();
  if (componentFile) {
    CreateDirectoryW(VendorFolder().c_str(), nullptr);
    CreateDirectoryW(InstallFolder().c_str(), nullptr);
    Check(WriteAll(blocker, "the user's"), "a file named as a component folder in the install folder");
  }
  const std::set<std::wstring> before = StagingFolders(stem);
  if (!Start(exe)) return 1;

  DWORD expectedExit = 0;
  if (road.flags & kRoadNoRichEdit) {
    Step("start-up box");
    HWND box = WaitForWindow(false, 60000);
    Check(box != nullptr, "the start-up failure box appears");
    Found wizard{g_Setup.dwProcessId, true, nullptr};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&wizard));
    Check(wizard.window == nullptr, "no wizard without the rich edit library");
    if (box) {
      const std::wstring log = NewestDefaultLog(L"Quillon_Setup");
      Check(!log.empty(), "the run has its own log in the temporary folder");
      CheckText(Text(GetDlgItem(box, 0xFFFF)), WithLogLocation(g_Ui->cannotInstall, log), "box text");
      Check((GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, "the box is system-modal (topmost)");
      Screenshot("startup-failure-box");
      HWND ok = GetDlgItem(box, IDOK);
      Check(ok && IsWindowVisible(ok), "the box has an OK button");
      PostMessageW(ok, BM_CLICK, 0, 0);
    }
    expectedExit = 1603;
  } else {
    if (!OpenWizard()) {
      WaitForExit(1000);
      return 1;
    }
    std::set<std::wstring> during = StagingFolders(stem);
    Check(during.size() == before.size() + 1, "a staging folder of this run exists while the wizard runs");

    if (road.page <= kConfirmPage) {
      Step("walk to the page to cancel on");
      CheckPage(kPage1);
      if (road.page >= kLicensePage) {
        Click(IDC_NEXT);
        CheckPage(kPage2Disagreed);
      }
      if (road.page == kConfirmPage) {
        Click(IDC_AGREE);
        Click(IDC_NEXT);
        CheckPage(kPage3);
      }
      Step("cancel");
      Click(IDCANCEL, true);
      expectedExit = 1602;
    } else {
      WalkToConfirmation(!noLicence, full);
      InstallFromConfirmation(full);
      const bool fails = road.page == kFailedPage;
      Step(fails ? "page 6" : "page 5");
      Check(WaitForHeading(fails ? kFailedPage : kCompletePage, 60000), "the last page follows the worker's report");
      CheckPage(fails ? kPage6 : kPage5);
      if (full) Screenshot("page5-complete");
      if (fails) {
        CheckFailureCause(blocker);
        Screenshot(componentFile ? "page6-component-file" : "page6-failed");
      }
      Click(IDC_NEXT, true);
      expectedExit = fails ? 1603 : 0;
    }
  }

  Step("exit");
  DWORD code = WaitForExit(30000);
  Check(code == expectedExit, "exit code " + std::to_string(code) + ", want " + std::to_string(expectedExit));
  Check(StagingFolders(stem) == before, "the staging folder is removed");

  if (full) {
    Step("installed state");
    CheckInstalledTree();
    CheckShortcut(StartMenuShortcut());
    CheckShortcut(DesktopShortcut());
    CheckUninstallEntry();
  } else if (noLicence) {
    Check(Exists(InstallFolder() + L"\\Lockmere.exe"), "installed without a licence file");
  } else if (componentFile) {
    Check(!IsFolder(blocker) && Exists(blocker), "the user's file stays");
    Check(!Exists(InstallFolder() + L"\\Lockmere.exe"), "nothing installed");
  } else {
    Check(!Exists(InstallFolder()), "nothing installed");
    Check(!Exists(StartMenuShortcut()) && !Exists(DesktopShortcut()), "no shortcuts");
    HKEY key = nullptr;
    bool entry = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    Check(!entry, "no uninstall entry");
  }
  CleanMachine();
  return g_Failures ? 1 : 0;
}

// ---- The roads ----

// Every road the driver knows; CMake registers them by these names (tests/e2e/CMakeLists.txt), and
// restart-road.sh, power-cut-road.sh and crash-all.sh run the rest.
const Road kRoads[] = {
    // The wizard walked by clicks.
    {"full", RunWizardRoad, nullptr, kCompletePage, kRoadFull},
    {"cancel1", RunWizardRoad, nullptr, kWelcomePage},
    {"cancel2", RunWizardRoad, nullptr, kLicensePage},
    {"cancel3", RunWizardRoad, nullptr, kConfirmPage},
    {"velto-file", RunWizardRoad, nullptr, kFailedPage, kRoadVeltoFile},
    {"component-file", RunWizardRoad, nullptr, kFailedPage, kRoadComponentFile},
    {"no-licence", RunWizardRoad, nullptr, kCompletePage, kRoadNoLicence},
    {"no-richedit", RunWizardRoad, nullptr, 0, kRoadNoRichEdit},
    // Installed, then removed by the registered command.
    {"uninstall", RunUninstallRoad, RoadUninstall},
    {"uninstall-foreign", RunUninstallRoad, RoadForeignFile},
    {"uninstall-in-use", RunUninstallRoad, RoadInUse},
    {"uninstall-held-folder", RunUninstallRoad, RoadFolderInUse},
    {"uninstall-tampered", RunUninstallRoad, RoadTamperedEntry},
    {"uninstall-cancel", RunUninstallRoad, RoadCancel},
    {"uninstall-refused", RunUninstallRoad, RoadRefused},
    {"uninstall-quiet", RunUninstallRoad, RoadQuiet},
    {"uninstall-quiet-in-use", RunUninstallRoad, RoadQuietInUse},
    {"uninstall-pending", RunUninstallRoad, RoadPendingReplacement},
    // The unattended switches.
    {"unattended-quiet", RunUnattendedRoad, QuietRoad},
    {"unattended-quiet-failure", RunUnattendedRoad, QuietFailureRoad},
    {"unattended-passive", RunUnattendedRoad, PassiveRoad},
    {"unattended-second", RunUnattendedRoad, SecondInstanceRoad},
    {"unattended-refused", RunUnattendedRoad, RefusedRoad},
    {"unattended-staging-fails", RunUnattendedRoad, StagingFailsRoad},
    // Keystrokes alone.
    {"keys-full", RunKeysFull, nullptr},
    {"keys-cancel", RunKeysCancel, nullptr},
    {"keys-letters", RunKeysLetters, nullptr},
    // All or nothing.
    {"undo-root", RunUndoRoad, RoadHeldRootFile},
    {"undo-component", RunUndoRoad, RoadHeldComponentFile},
    {"undo-first", RunUndoRoad, RoadFirstInstallationFails},
    {"staging-cut", RunUndoRoad, RoadStagingCut},
    // The removal as deployment engines run it; the restart roads (here and below) are restart-road.sh's.
    {"removal-norestart", RunRemovalRoad, RoadNoRestart, 0, kRoadInstalledFirst},
    {"removal-start-in", RunRemovalRoad, RoadStartIn, 0, kRoadInstalledFirst},
    {"removal-relative-log", RunRemovalRoad, RoadRelativeLog, 0, kRoadInstalledFirst},
    {"removal-vendor-in-use", RunRemovalRoad, RoadVendorInUse, 0, kRoadInstalledFirst},
    {"removal-restart-held", RunRemovalRoad, RoadRestartHeld, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"removal-restart-volume", RunRemovalRoad, RoadRestartVolume, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"removal-after-restart", RunAfterRestart, nullptr},
    {"removal-kill", RunRemovalRoad, RoadKill, 0, kRoadInstalledFirst},
    {"removal-first-killed", RunRemovalRoad, RoadFirstKilled, 0, kRoadInstalledFirst},
    {"own-image-restart", RunRemovalRoad, RoadOwnImageRestart, 0, kRoadLeavesRestart},
    {"removal-unusable-temp", RunRemovalRoad, RoadUnusableTemp, 0, kRoadInstalledFirst},
    {"removal-no-mutex", RunRemovalRoad, RoadNoMutex, 0, kRoadInstalledFirst},
    {"removal-output", RunRemovalRoad, RoadOutputPipe, 0, kRoadInstalledFirst},
    {"removal-retitled", RunRemovalRoad, RoadRetitled, 0, kRoadInstalledFirst},
    {"removal-links", RunRemovalRoad, RoadLinks},
    {"removal-link-wizard", RunRemovalRoad, RoadLinkWizard},
    // As deployment engines run the setup program.
    {"deploy-hidden", RunDeployRoad, HiddenRefusedRoad},
    {"deploy-hidden-passive", RunDeployRoad, HiddenPassiveRoad},
    {"deploy-retry", RunDeployRoad, RetryRoad},
    {"deploy-logs", RunDeployRoad, LogsRoad},
    // The machine as the setup program finds it.
    {"running-over", RunRunningRoad, RoadRunningOverInstall},
    {"running-removal", RunRunningRoad, RoadRunningRemoval},
    {"running-restart-over", RunRemovalRoad, RoadRestartHeldOver, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"running-restart-removal", RunRemovalRoad, RoadRestartHeldRemoval, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"running-restart-passive", RunRemovalRoad, RoadRestartPassive, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"running-restart-wizard", RunRemovalRoad, RoadRestartWizard, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"running-after-restart", RunAfterRestartOver, nullptr},
    {"running-restart-pending-removal", RunRemovalRoad, RoadRestartPendingRemoval, 0,
     kRoadInstalledFirst | kRoadLeavesRestart},
    {"running-restart-repair", RunRemovalRoad, RoadRestartHeldRepair, 0, kRoadInstalledFirst | kRoadLeavesRestart},
    {"pending-after-restart", RunAfterRestartRemoved, nullptr},
    {"restart-moot", RunRemovalRoad, RoadMootOperations, 0, kRoadInstalledFirst},
    {"no-desktop", RunMachineRoad, RoadNoDesktopFolder},
    {"idle-wizard", RunMachineRoad, RoadIdleWizard},
    {"running-wizard", RunRunningRoad, RoadRunningWizard},
    {"running-restart", RunRunningRoad, RoadRunningRestart},
    // Killed runs; crash-all (every moment, local only) is crash-all.sh's.
    {"swap-fresh", RunSwapRoad, SwapFreshRoad},
    {"swap-over", RunSwapRoad, SwapOverRoad},
    {"crash-over", RunCrashRoad, CrashOver},
    {"crash-first", RunCrashRoad, CrashFirst},
    {"crash-undo", RunCrashRoad, CrashUndo},
    {"crash-recovery", RunCrashRoad, CrashRecovery},
    {"crash-power", RunCrashRoad, CrashPower},
    {"crash-torn", RunCrashRoad, CrashTorn},
    // On a disk that loses what was not flushed: power-cut-road.sh's.
    {"crash-power-cut", RunCrashRoad, CrashPowerCut},
    {"crash-uninstall", RunCrashRoad, CrashUninstall},
    {"crash-renamed", RunCrashRoad, CrashRenamedRoad},
    {"crash-clean", RunCrashRoad, CrashClean},
    {"crash-own-image", RunCrashRoad, CrashOwnImage},
    {"crash-all", RunCrashRoad, CrashEverything},
};

const Road* FindRoad(const std::string& name) {
  for (const Road& road : kRoads) {
    if (name == road.name) return &road;
  }
  return nullptr;
}

void PrintUsage() {
  printf("usage: e2e_driver --ui=en|ja --road=<road>, the roads:");
  for (const Road& road : kRoads) printf(" %s", road.name);
  printf("\n");
}

}  // namespace e2e

using namespace e2e;

int main(int argc, char** argv) {
  g_UiLanguage = &RequestedInterfaceLanguage(argc, argv);
  g_UiName = g_UiLanguage->tag;
  static const UiTexts texts = TextsIn(*g_UiLanguage);
  g_Ui = &texts;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--road=", 7) == 0) g_Road = argv[i] + 7;
  }
  const Road* road = FindRoad(g_Road);
  if (!road) {
    printf("unknown road \"%s\"\n", g_Road.c_str());
    PrintUsage();
    return 2;
  }
  CoInitialize(nullptr);
  int rc = road->run(*road);
  CoUninitialize();
  printf("%s [%s/%s]: %d failed checks\n", rc ? "FAILED" : "PASSED", g_UiName.c_str(), g_Road.c_str(), g_Failures);
  return rc;
}
