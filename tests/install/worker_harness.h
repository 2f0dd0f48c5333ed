#pragma once
// Runs the installation worker from a test program: a message-only window of the test stands in
// for the wizard and receives the report; the platform calls of the uninstall entry, the shell
// link object and the special folders can be recorded or failed through this program's imports.
#include <windows.h>
#include <process.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/worker.h"
#include "install_support.h"
#include "identity/resource_strings.h"
#include "install/worker_report.h"

inline double MillisecondsNow() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

struct Report {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  double at;
  DWORD thread;
};

// What the last worker run said about itself (its InstallJob's outcome), for the checks after it.
inline InstallOutcome g_LastOutcome;

struct WorkerRun {
  double startedAt = 0;
  bool ended = false;
  DWORD exitCode = 0xFFFFFFFF;
  std::vector<Report> reports;
};

struct ValueWrite {
  std::wstring name;
  DWORD type;
  DWORD bytes;
  std::vector<BYTE> data;
};

// What the code under test asked of the platform while the imports were replaced.
struct Recording {
  int keyCreations = 0;
  HKEY root = nullptr;
  std::wstring subkey;
  REGSAM access = 0;
  DWORD options = 0xFFFFFFFF;
  bool securityAttributes = false;
  HKEY key = nullptr;
  std::vector<ValueWrite> writes;
  int keyCloses = 0;
  double keyClosedAt = 0;
  int linkObjects = 0;
  int failFolder = -1;  // CSIDL whose folder query is made to fail
  std::wstring programFiles;  // when set, what the Program Files query answers instead
  std::wstring holdAfterCopy;  // a copy target that is opened, without delete sharing, once copied
  HANDLE held = INVALID_HANDLE_VALUE;
};

inline Recording g_Recording;
inline std::vector<Report> g_Reports;

// A value of the uninstall entry whose write the registry refuses with the given code, as a
// failing disk or a full registry hive would (set before a run, cleared after it).
inline std::wstring g_RefusedValue;
inline LONG g_RefusedWith = ERROR_SUCCESS;

inline decltype(&RegCreateKeyExW) g_RealCreateKey = nullptr;
inline decltype(&RegSetValueExW) g_RealSetValue = nullptr;
inline decltype(&RegCloseKey) g_RealCloseKey = nullptr;
inline decltype(&CoCreateInstance) g_RealCoCreateInstance = nullptr;
inline decltype(&SHGetFolderPathW) g_RealFolderPath = nullptr;
inline decltype(&SetFileAttributesW) g_RealSetAttributes = nullptr;

inline LONG WINAPI RecordCreateKey(HKEY root, LPCWSTR subkey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                   REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  LONG status = g_RealCreateKey(root, subkey, reserved, keyClass, options, access, security, result, disposition);
  ++g_Recording.keyCreations;
  g_Recording.root = root;
  g_Recording.subkey = subkey ? subkey : L"";
  g_Recording.access = access;
  g_Recording.options = options;
  g_Recording.securityAttributes = security != nullptr;
  g_Recording.key = status == ERROR_SUCCESS ? *result : nullptr;
  return status;
}

inline LONG WINAPI RecordSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
  if (key == g_Recording.key) {
    g_Recording.writes.push_back({name ? name : L"", type, bytes, std::vector<BYTE>(data, data + bytes)});
    if (name && !g_RefusedValue.empty() && g_RefusedValue == name) return g_RefusedWith;
  }
  return g_RealSetValue(key, name, reserved, type, data, bytes);
}

inline LONG WINAPI RecordCloseKey(HKEY key) {
  if (key == g_Recording.key) {
    ++g_Recording.keyCloses;
    g_Recording.keyClosedAt = MillisecondsNow();
    g_Recording.key = nullptr;  // a later handle of the same value (the undo's) is another key
  }
  return g_RealCloseKey(key);
}

inline HRESULT WINAPI CountCoCreateInstance(REFCLSID cls, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  if (IsEqualCLSID(cls, CLSID_ShellLink)) ++g_Recording.linkObjects;
  return g_RealCoCreateInstance(cls, outer, context, iid, object);
}

inline HRESULT WINAPI FailingFolderPath(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
  if ((csidl & 0xFF) == g_Recording.failFolder) {
    path[0] = L'\0';
    return E_FAIL;
  }
  if ((csidl & 0xFF) == CSIDL_PROGRAM_FILES && !g_Recording.programFiles.empty()) {
    wcscpy_s(path, MAX_PATH, g_Recording.programFiles.c_str());
    return S_OK;
  }
  return g_RealFolderPath(owner, csidl, token, flags, path);
}

// Another program (a scanner, say) opening a freshly copied file for reading the moment it
// appears: it can still be read and copied, but no longer deleted. The copy loop sets each
// copy's attributes to normal once it is written.
inline BOOL WINAPI HoldingSetAttributes(LPCWSTR path, DWORD attributes) {
  BOOL set = g_RealSetAttributes(path, attributes);
  if (set && attributes == FILE_ATTRIBUTE_NORMAL && g_Recording.held == INVALID_HANDLE_VALUE &&
      !g_Recording.holdAfterCopy.empty() && _wcsicmp(path, g_Recording.holdAfterCopy.c_str()) == 0) {
    g_Recording.held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return set;
}

// Replaces the imports for the length of one run.
inline void RecordPlatformCalls(bool on) {
  if (on) {
    g_RealCreateKey = FromVoid<decltype(&RegCreateKeyExW)>(ReplaceImport("advapi32.dll", "RegCreateKeyExW", AsVoid(&RecordCreateKey)));
    g_RealSetValue = FromVoid<decltype(&RegSetValueExW)>(ReplaceImport("advapi32.dll", "RegSetValueExW", AsVoid(&RecordSetValue)));
    g_RealCloseKey = FromVoid<decltype(&RegCloseKey)>(ReplaceImport("advapi32.dll", "RegCloseKey", AsVoid(&RecordCloseKey)));
    g_RealCoCreateInstance = FromVoid<decltype(&CoCreateInstance)>(ReplaceImport("ole32.dll", "CoCreateInstance", AsVoid(&CountCoCreateInstance)));
    g_RealFolderPath = FromVoid<decltype(&SHGetFolderPathW)>(ReplaceImport("shell32.dll", "SHGetFolderPathW", AsVoid(&FailingFolderPath)));
    g_RealSetAttributes = FromVoid<decltype(&SetFileAttributesW)>(ReplaceImport("kernel32.dll", "SetFileAttributesW", AsVoid(&HoldingSetAttributes)));
  } else {
    ReplaceImport("advapi32.dll", "RegCreateKeyExW", AsVoid(g_RealCreateKey));
    ReplaceImport("advapi32.dll", "RegSetValueExW", AsVoid(g_RealSetValue));
    ReplaceImport("advapi32.dll", "RegCloseKey", AsVoid(g_RealCloseKey));
    ReplaceImport("ole32.dll", "CoCreateInstance", AsVoid(g_RealCoCreateInstance));
    ReplaceImport("shell32.dll", "SHGetFolderPathW", AsVoid(g_RealFolderPath));
    ReplaceImport("kernel32.dll", "SetFileAttributesW", AsVoid(g_RealSetAttributes));
  }
}

inline LRESULT CALLBACK ReportWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INSTALL_SUCCEEDED || message == WM_INSTALL_FAILED) {
    g_Reports.push_back({message, wParam, lParam, MillisecondsNow(), GetCurrentThreadId()});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

inline HWND CreateReportWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ReportWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuillonInstallTestReport";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         windowClass.hInstance, nullptr);
}

inline void PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The window the worker reports to, standing for the wizard's dialog; made by each test.
inline HWND g_ReportWindow = nullptr;

// The worker's job as the wizard hands it over: the test's staging folder, reported to the
// test's window.
inline InstallJob g_TestJob;  // read by the worker until its report
inline InstallJob* TestJob() {
  g_TestJob = InstallJob{&g_TestStaging, g_ReportWindow, InstallOutcome()};
  return &g_TestJob;
}

// Runs InstallWorker on a thread of its own (as StartInstallWorker does, but keeping the handle
// so that the run can be awaited and its exit code read), handling messages meanwhile.
inline WorkerRun RunWorker(int failFolder = -1, const std::wstring& holdAfterCopy = L"",
                           const std::wstring& programFiles = L"") {
  WorkerRun run;
  g_Reports.clear();
  g_Recording = Recording();
  g_Recording.failFolder = failFolder;
  g_Recording.holdAfterCopy = holdAfterCopy;
  g_Recording.programFiles = programFiles;
  RecordPlatformCalls(true);
  run.startedAt = MillisecondsNow();
  InstallJob* job = TestJob();
  auto thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, InstallWorker, job, 0, nullptr));
  if (thread) {
    for (;;) {
      DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, 60000, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0) {
        run.ended = true;
        break;
      }
      if (woke != WAIT_OBJECT_0 + 1) break;
      PumpMessages();
    }
    GetExitCodeThread(thread, &run.exitCode);
    CloseHandle(thread);
  }
  PumpMessages();
  RecordPlatformCalls(false);
  run.reports = g_Reports;
  g_LastOutcome = job->outcome;
  return run;
}

// Exactly one report, the expected one, with wParam and lParam 0, handled on this thread; the
// thread's exit code agrees with it.
inline void ExpectSingleReport(const WorkerRun& run, UINT expected) {
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].message, expected);
  EXPECT_EQ(run.reports[0].wParam, 0u);
  EXPECT_EQ(run.reports[0].lParam, 0);
  EXPECT_EQ(run.reports[0].thread, GetCurrentThreadId());
  EXPECT_EQ(run.exitCode, expected == WM_INSTALL_SUCCEEDED ? 1u : 0u);
}
