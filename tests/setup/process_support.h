/*
 * Builds an environment block, launches a program with it and polls the desktop for that program's
 * windows. The block from EnvironmentWith goes to StartProgram, and the process id it returns
 * selects windows in WaitForWindow and CountVisibleWindows. Both searches hand a small state
 * struct to an EnumWindows callback through its LPARAM. The caller owns the process and thread
 * handles and closes them.
 */
#pragma once
// Starting Quillon_Setup.exe from a test and finding its windows.
#include <windows.h>

#include <string>
#include <vector>

// The current environment with some variables replaced (NAME=value each).
inline std::vector<wchar_t> EnvironmentWith(const std::vector<std::wstring>& overrides) {
  std::vector<wchar_t> block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a run of terminated strings ended by an empty one, so each step skips a string
  // and its terminator.
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    bool replaced = false;
    for (const std::wstring& o : overrides) {
      size_t eq = o.find(L'=');
      // Compares the name including its "=", ignoring case: for "TMP=..." eq is 3 and four
      // characters are compared, so "TMPDIR=" is kept. An override must contain "=", because npos
      // + 1 wraps to 0 and would match every entry.
      if (_wcsnicmp(entry.c_str(), o.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) block.insert(block.end(), entry.begin(), entry.end() + 1);
  }
  FreeEnvironmentStringsW(env);
  for (const std::wstring& o : overrides) block.insert(block.end(), o.c_str(), o.c_str() + o.size() + 1);
  // The extra terminator marks the end of the block.
  block.push_back(L'\0');
  return block;
}

inline PROCESS_INFORMATION StartProgram(const std::wstring& exe, std::vector<wchar_t>* environment,
                                        const std::wstring& arguments = L"") {
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  // The quotes keep a path with spaces together as the first argument. The string is a local copy
  // because CreateProcessW may write to its command line.
  std::wstring command = L"\"" + exe + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  // A null environment lets the child inherit this process's own. The flag is needed because the
  // block holds wide characters.
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment ? environment->data() : nullptr, nullptr, &si, &pi)) {
    // A null hProcess is how callers recognise a failed start.
    pi.hProcess = nullptr;
  }
  return pi;
}

struct FindState {
  DWORD pid;
  const wchar_t* caption;
  HWND found;
};

inline BOOL CALLBACK FindCaptionedWindow(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<FindState*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t text[256];
  GetWindowTextW(hwnd, text, 256);
  if (owner == s->pid && IsWindowVisible(hwnd) && wcscmp(text, s->caption) == 0) {
    s->found = hwnd;
    // Returning FALSE ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the given process with the given caption, waiting up to timeoutMs.
inline HWND WaitForWindow(DWORD pid, const wchar_t* caption, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  // The unsigned subtraction stays right when the tick count wraps round to 0. A timeout of 0
  // returns null without looking.
  while (GetTickCount() - start < timeoutMs) {
    FindState state = {pid, caption, nullptr};
    EnumWindows(FindCaptionedWindow, reinterpret_cast<LPARAM>(&state));
    if (state.found) return state.found;
    Sleep(50);
  }
  return nullptr;
}

struct WindowCount {
  DWORD pid;
  int visible;
};

inline BOOL CALLBACK CountWindow(HWND hwnd, LPARAM lp) {
  auto* c = reinterpret_cast<WindowCount*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == c->pid && IsWindowVisible(hwnd)) ++c->visible;
  return TRUE;
}

// Visible top-level windows of a process.
inline int CountVisibleWindows(DWORD pid) {
  WindowCount count = {pid, 0};
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&count));
  return count.visible;
}
