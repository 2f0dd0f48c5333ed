// The peers bench's probe, run under Wine in the prefix of one installer: one round of that
// installer. Each command runs in a job object of its own, and its time (QueryPerformanceCounter)
// runs from CreateProcess to the end of every process of the job, or to the first visible
// top-level window of one of them.
//
//   peer_probe <ours|nsis|msi> <installer>
//
// A round: a quiet installation (checked: files, layout, shortcuts, uninstall entry), a quiet
// removal (checked: all of it gone), then a start up to the first window, whose process's peak
// working set is read there; that run is then ended and whatever it left is cleared. One line:
//   install_ms=<t> remove_ms=<t> window_ms=<t> window_ws=<bytes> shown=<1, or 0 without a window>
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_clock.h"
#include "identity/product_identity.h"
#include "payload_list.h"

namespace {

enum class Kind { kOurs, kNsis, kMsi };

struct Job {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  DWORD pid = 0;
  double start = 0;
};

// Starts command in a new job; the process runs only once it is in the job, so that every
// process it starts is in the job as well.
bool Start(const std::wstring& command, Job* job) {
  job->job = CreateJobObjectW(nullptr, nullptr);
  if (!job->job) return false;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring line = command;
  job->start = Now();
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "cannot start %ls (%lu)\n", command.c_str(), GetLastError());
    return false;
  }
  if (!AssignProcessToJobObject(job->job, pi.hProcess)) {
    fprintf(stderr, "cannot put %ls in a job (%lu)\n", command.c_str(), GetLastError());
    TerminateProcess(pi.hProcess, 1);
    return false;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  job->process = pi.hProcess;
  job->pid = pi.dwProcessId;
  return true;
}

DWORD ActiveProcesses(const Job& job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job.job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return 0;
  return info.ActiveProcesses;
}

void Close(Job* job) {
  if (job->process) CloseHandle(job->process);
  if (job->job) CloseHandle(job->job);
  *job = Job{};
}

std::vector<DWORD> JobProcesses(const Job& job);

// The processes a job still holds, named on the error output.
void DescribeLeft(const Job& job, double seconds) {
  fprintf(stderr, "after %.1f s the job still holds:", seconds);
  for (DWORD pid : JobProcesses(job)) {
    wchar_t name[MAX_PATH] = L"?";
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process) {
      GetModuleBaseNameW(process, nullptr, name, MAX_PATH);
      CloseHandle(process);
    }
    fprintf(stderr, " %lu %ls", pid, name);
  }
  fprintf(stderr, "\n");
}

// Runs command to the end of every process of its job: the seconds taken and the first
// process's exit code; false past two minutes.
bool RunToEnd(const std::wstring& command, double* seconds, DWORD* code) {
  Job job;
  if (!Start(command, &job)) return false;
  WaitForSingleObject(job.process, 120000);
  while (ActiveProcesses(job) > 0 && Now() - job.start < 20) Sleep(1);
  *seconds = Now() - job.start;
  GetExitCodeProcess(job.process, code);
  bool ended = ActiveProcesses(job) == 0;
  if (!ended) DescribeLeft(job, *seconds);
  if (!ended) TerminateJobObject(job.job, 1);
  Close(&job);
  return ended;
}

struct Search {
  std::vector<DWORD> pids;
  HWND window;
  DWORD owner;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (!IsWindowVisible(window)) return TRUE;
  for (DWORD p : s->pids) {
    if (p == pid) {
      s->window = window;
      s->owner = pid;
      return FALSE;
    }
  }
  return TRUE;
}

std::vector<DWORD> JobProcesses(const Job& job) {
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[63];
  } ids{};
  std::vector<DWORD> pids{job.pid};
  if (QueryInformationJobObject(job.job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 64; ++i) {
      pids.push_back(static_cast<DWORD>(ids.list.ProcessIdList[i]));
    }
  }
  return pids;
}

// Starts command and waits for the first visible top-level window of a process of its job; the
// seconds to it and that process's peak working set; the job is then ended. A program that shows
// no window (Windows Installer with a package that has no dialogs, as wixl writes them) runs to its
// end: shown is false, and the peak is that of its whole run.
bool TimeToWindow(const std::wstring& command, double* seconds, SIZE_T* peak, bool* shown) {
  Job job;
  if (!Start(command, &job)) return false;
  Search s{{}, nullptr, 0};
  SIZE_T lastPeak = 0;  // of the started process, read while it runs
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  while (!s.window && Now() - job.start < 60) {
    if (HANDLE started = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, job.pid)) {
      if (GetProcessMemoryInfo(started, &counters, sizeof counters)) lastPeak = std::max(lastPeak, counters.PeakWorkingSetSize);
      CloseHandle(started);
    }
    s.pids = JobProcesses(job);
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&s));
    if (!s.window) {
      if (ActiveProcesses(job) == 0) break;
      Sleep(1);
    }
  }
  *seconds = Now() - job.start;
  *peak = 0;
  if (s.window) {
    HANDLE owner = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, s.owner);
    if (owner && GetProcessMemoryInfo(owner, &counters, sizeof counters)) *peak = counters.PeakWorkingSetSize;
    if (owner) CloseHandle(owner);
    // Cancelled as a user would, so that the program clears up after itself; ended after a while.
    PostMessageW(s.window, WM_COMMAND, IDCANCEL, 0);
    double asked = Now();
    while (ActiveProcesses(job) > 0 && Now() - asked < 5) Sleep(5);
  } else {
    // A run that showed nothing: the peak of its whole course, as last read before it ended.
    *peak = lastPeak;
  }
  TerminateJobObject(job.job, 1);
  while (ActiveProcesses(job) > 0) Sleep(5);
  Close(&job);
  *shown = s.window != nullptr;
  return *peak > 0;
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring InstallFolder() {
  return Folder(CSIDL_PROGRAM_FILES) + L"\\" + kVendorWord + L"\\" + kInstallFolderName;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The shortcut paths: the user's folders or, for a per-machine package, the common ones.
std::vector<std::wstring> Shortcuts() {
  const std::wstring name = std::wstring(L"\\") + QUILLON_VERSION_PRODUCT_NAME L" " + kVersionLabel + L".lnk";
  return {Folder(CSIDL_PROGRAMS) + name, Folder(CSIDL_DESKTOPDIRECTORY) + name,
          Folder(CSIDL_COMMON_PROGRAMS) + name, Folder(CSIDL_COMMON_DESKTOPDIRECTORY) + name};
}

struct Step {
  const wchar_t* folder;
  const wchar_t* file;
  int moved;
};
#define QUILLON_PROBE_FILE(resource, file, variants, role) file,
#define QUILLON_PROBE_STEP(folder, file, moved) {folder, file, moved},
constexpr const wchar_t* kFiles[] = {QUILLON_PAYLOAD_ROWS(QUILLON_PROBE_FILE)};
constexpr Step kSteps[] = {QUILLON_LAYOUT_STEPS(QUILLON_PROBE_STEP)};

// The installed paths, as the build's layout makes them.
std::vector<std::wstring> InstalledPaths() {
  std::vector<std::wstring> paths;
  const std::wstring root = InstallFolder() + L"\\";
  for (const wchar_t* file : kFiles) {
    bool moved = false;
    for (const Step& step : kSteps) moved = moved || (wcscmp(step.file, file) == 0 && step.moved);
    if (!moved) paths.push_back(root + file);
  }
  for (const Step& step : kSteps) paths.push_back(root + step.folder + L"\\" + step.file);
  return paths;
}

HKEY OpenEntry(const wchar_t* keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// The uninstall entry that removal runs: ours and the NSIS build write the same key; Windows
// Installer writes its own under the package's product code, named by DisplayName.
bool EntryPresent(Kind kind) {
  if (kind != Kind::kMsi) {
    HKEY key = OpenEntry(kUninstallKeyPath);
    if (key) RegCloseKey(key);
    return key != nullptr;
  }
  HKEY root = OpenEntry(kUninstallRoot);
  if (!root) return false;
  bool found = false;
  wchar_t name[256];
  for (DWORD i = 0; !found; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(root, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    wchar_t display[256] = L"";
    DWORD bytes = sizeof display - sizeof(wchar_t);
    if (RegQueryValueExW(sub, L"DisplayName", nullptr, nullptr, reinterpret_cast<BYTE*>(display), &bytes) ==
        ERROR_SUCCESS) {
      found = wcscmp(display, QUILLON_VERSION_PRODUCT_NAME L" " QUILLON_VERSION_LABEL) == 0;
    }
    RegCloseKey(sub);
  }
  RegCloseKey(root);
  return found;
}

std::wstring QuietUninstallString() {
  HKEY key = OpenEntry(kUninstallKeyPath);
  if (!key) return L"";
  wchar_t text[2048] = L"";
  DWORD bytes = sizeof text - sizeof(wchar_t);
  LONG status = RegQueryValueExW(key, L"QuietUninstallString", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? text : L"";
}

// What is missing after an installation, or present after a removal; empty when all is as it
// should be.
std::wstring Check(Kind kind, bool installed) {
  for (const std::wstring& path : InstalledPaths()) {
    if (Exists(path) != installed) return path;
  }
  int links = 0;
  for (const std::wstring& link : Shortcuts()) links += Exists(link) ? 1 : 0;
  if (links != (installed ? 2 : 0)) return L"the two shortcuts";
  if (EntryPresent(kind) != installed) return L"the uninstall entry";
  if (!installed && Exists(InstallFolder())) return InstallFolder();
  return L"";
}

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

// Whatever an ended start left: a package half installed is removed by Windows Installer first.
void Clear(Kind kind, const std::wstring& installer) {
  double seconds = 0;
  DWORD code = 0;
  if (kind == Kind::kMsi) RunToEnd(L"msiexec.exe /x \"" + installer + L"\" /qn", &seconds, &code);
  RemoveTree(InstallFolder());
  for (const std::wstring& link : Shortcuts()) DeleteFileW(link.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKeyPath);
}

std::wstring Wide(const char* s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

int Fail(const wchar_t* what, const std::wstring& detail) {
  fprintf(stderr, "%ls: %ls\n", what, detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: peer_probe <ours|nsis|msi> <installer>\n");
    return 2;
  }
  Kind kind;
  if (strcmp(argv[1], "ours") == 0) {
    kind = Kind::kOurs;
  } else if (strcmp(argv[1], "nsis") == 0) {
    kind = Kind::kNsis;
  } else if (strcmp(argv[1], "msi") == 0) {
    kind = Kind::kMsi;
  } else {
    fprintf(stderr, "unknown installer kind %s\n", argv[1]);
    return 2;
  }
  // The desktop's process is started by the first program that asks for the desktop: asked here,
  // so that it is never a process of a measured job.
  GetDesktopWindow();
  const std::wstring installer = Wide(argv[2]);
  const std::wstring quoted = L"\"" + installer + L"\"";
  const std::wstring install = kind == Kind::kOurs ? quoted + L" /quiet"
                               : kind == Kind::kNsis ? quoted + L" /S"
                                                     : L"msiexec.exe /i " + quoted + L" /qn";
  const std::wstring start = kind == Kind::kMsi ? L"msiexec.exe /i " + quoted : quoted;

  std::wstring left = Check(kind, false);
  if (!left.empty()) return Fail(L"left from before", left);

  double installSeconds = 0, removeSeconds = 0, windowSeconds = 0;
  DWORD code = 1;
  if (!RunToEnd(install, &installSeconds, &code) || code != 0) {
    return Fail(L"installation failed", install + L" (exit code " + std::to_wstring(code) + L")");
  }
  std::wstring missing = Check(kind, true);
  if (!missing.empty()) return Fail(L"not installed", missing);

  const std::wstring remove = kind == Kind::kMsi ? L"msiexec.exe /x " + quoted + L" /qn" : QuietUninstallString();
  if (remove.empty()) return Fail(L"no quiet uninstall command", kUninstallKeyPath);
  if (!RunToEnd(remove, &removeSeconds, &code) || code != 0) {
    return Fail(L"removal failed", remove + L" (exit code " + std::to_wstring(code) + L")");
  }
  left = Check(kind, false);
  if (!left.empty()) return Fail(L"not removed", left);

  SIZE_T peak = 0;
  bool shown = false;
  bool measured = TimeToWindow(start, &windowSeconds, &peak, &shown);
  Clear(kind, installer);
  if (!measured) return Fail(L"no memory figures", start);

  printf("install_ms=%.1f remove_ms=%.1f window_ms=%.1f window_ws=%lu shown=%d\n", installSeconds * 1e3,
         removeSeconds * 1e3, windowSeconds * 1e3, static_cast<unsigned long>(peak), shown ? 1 : 0);
  return 0;
}
