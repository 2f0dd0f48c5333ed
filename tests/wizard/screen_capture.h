#pragma once
// Screenshots of the display a Wine test draws on: ImageMagick's import, started from the test
// as a Unix program, reads the X display into <build>/screenshots/<set>/<name>.png. The test's
// own windows are painted while it waits, since they belong to its thread.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_paths.h"

inline void PumpWindowMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// False when no file was written (no build folder named, or import missing).
inline bool CaptureScreen(HWND shown, const std::string& set, const std::string& name) {
  const char* build = std::getenv("QUILLON_BUILD_DIR");
  if (!build) return false;
  RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpWindowMessages();
  const std::string dir = std::string(build) + "/screenshots/" + set;
  const std::string file = dir + "/" + name + ".png";
  // Written under another name and renamed when complete: the finished file is what is awaited.
  std::string command = "/bin/sh -c \"mkdir -p '" + dir + "' && rm -f '" + file + "' && import -window root '" +
                        file + ".part.png' && mv '" + file + ".part.png' '" + file + "'\"";
  std::wstring wide(command.begin(), command.end());
  const std::wstring done = WinePathFromUnix(file);
  DeleteFileW(done.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
    PumpWindowMessages();
    if (GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}
