#pragma once
// The uninstaller's working-copy form started directly, as any process could start it: with a
// real report pipe and a real handle of this process, both inherited, and the three names of the
// registered command. It removes only while the installation mutex is handed over to it.
#include <windows.h>

#include <string>

struct WorkingCopyStart {
  bool piped = false;        // the report pipe was made
  bool started = false;      // the process was started
  HANDLE reports = nullptr;  // the pipe's reading end: the values the working copy reports
  HANDLE process = nullptr;
  DWORD pid = 0;
};

inline WorkingCopyStart StartWorkingCopy(const std::wstring& uninstaller, const std::wstring& keyName,
                                         const std::wstring& title, const std::wstring& code, bool quiet) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  WorkingCopyStart start;
  HANDLE writing = nullptr, self = nullptr;
  start.piped = CreatePipe(&start.reports, &writing, &inheritable, 0) != 0;
  SetHandleInformation(start.reports, HANDLE_FLAG_INHERIT, 0);
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
  std::wstring command = L"\"" + uninstaller + L"\" /continue " + std::to_wstring(reinterpret_cast<ULONG_PTR>(writing)) +
                         L" " + std::to_wstring(reinterpret_cast<ULONG_PTR>(self)) + L" \"" + keyName + L"\" \"" +
                         title + L"\" \"" + code + L"\"" + (quiet ? L" /quiet" : L"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  start.started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
  CloseHandle(writing);
  CloseHandle(self);
  if (pi.hThread) CloseHandle(pi.hThread);
  start.process = pi.hProcess;
  start.pid = pi.dwProcessId;
  return start;
}
