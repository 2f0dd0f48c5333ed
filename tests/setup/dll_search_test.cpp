// The DLL search of start-up: DLLs planted beside the setup program and in its current folder,
// under names that it or the system loads once it runs, are never loaded, even with Wine told
// to prefer a DLL file found by the search over its own (the test's environment does that).
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process_support.h"
#include "support/files.h"
#include "support/product_version.h"
#include "support/test_paths.h"

namespace {

// Two names are left out because Wine's own DLLs load them while the process starts, before the
// program's first line runs, so that no restriction made there can keep them out (a program
// whose entry point returns at once loads a planted copy of each as well):
// - shcore.dll, through Wine's shlwapi; on Windows 8.1 and later it is a known system library,
//   which is never taken from the program's folder;
// - version.dll, under Wine through one of its built-in DLLs the program imports.
// And one because Wine does not do what Windows does: msimg32.dll, an import of Wine's own
// uxtheme, which Wine looks up in the program's folder first although the search is restricted
// (Windows looks up a DLL's imports with the same restricted search).
const wchar_t* const kPlantedNames[] = {
    L"riched20.dll", L"msftedit.dll", L"uxtheme.dll", L"dwmapi.dll", L"usp10.dll",
    L"oleacc.dll", L"propsys.dll", L"cryptbase.dll", L"windowscodecs.dll", L"textinputframework.dll",
    L"bcrypt.dll",  // the payload digests' hashing, loaded during staging
};

std::string Names(const std::vector<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) text += std::string(name.begin(), name.end()) + " ";
  return text;
}

// Runs the probe from its folder with the current folder given; the names it left marks for.
std::vector<std::wstring> ProbeMarks(const std::wstring& probe, const std::wstring& current, const std::wstring& marks,
                                     bool restricted) {
  EXPECT_TRUE(CreateDirectoryW(marks.c_str(), nullptr));
  std::vector<wchar_t> environment = EnvironmentWith({L"QUILLON_DLL_MARK_DIR=" + marks});
  std::wstring command = L"\"" + probe + L"\"" + (restricted ? L" --restricted" : L"");
  for (const wchar_t* name : kPlantedNames) command += std::wstring(L" ") + name;
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (!CreateProcessW(probe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), current.c_str(), &si, &pi)) {
    ADD_FAILURE() << "the probe does not start: error " << GetLastError();
    return {};
  }
  if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return FolderEntries(marks);
}

TEST(DllSearch, PlantedDllsBesideTheProgramAndInItsCurrentFolderAreNeverLoaded) {
  const std::wstring root = TempFolder() + L"quillon-dll-search";
  const std::wstring beside = root + L"\\download", current = root + L"\\current", marks = root + L"\\marks";
  RemoveTree(root);
  ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
  for (const std::wstring& folder : {beside, current, marks}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring exe = beside + L"\\Quillon_Setup.exe";
  ASSERT_TRUE(CopyFileW(BuildPath(L"Quillon_Setup.exe").c_str(), exe.c_str(), FALSE));
  const std::wstring mark = BuildPath(L"tests\\setup\\dll_mark.dll");
  for (const wchar_t* name : kPlantedNames) {
    for (const std::wstring& folder : {beside, current}) {
      ASSERT_TRUE(CopyFileW(mark.c_str(), (folder + L"\\" + name).c_str(), FALSE)) << std::string(name, name + wcslen(name));
    }
  }

  std::vector<wchar_t> environment = EnvironmentWith({L"QUILLON_DLL_MARK_DIR=" + marks});
  PROCESS_INFORMATION pi = {};
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  std::wstring command = L"\"" + exe + L"\"";
  ASSERT_TRUE(CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                             environment.data(), current.c_str(), &si, &pi));
  // The wizard up means the rich edit library and the visual styles are loaded.
  HWND wizard = WaitForWindow(pi.dwProcessId, expected::kProductTitle, 30000);
  EXPECT_NE(wizard, nullptr);
  if (wizard) PostMessageW(GetDlgItem(wizard, IDCANCEL), BM_CLICK, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  std::vector<std::wstring> loaded = FolderEntries(marks);
  std::string names;
  for (const std::wstring& name : loaded) names += std::string(name.begin(), name.end()) + " ";
  EXPECT_TRUE(loaded.empty()) << "loaded: " << names;

  // The control: the same planted copies are loaded, and leave their marks, when a probe loads
  // the same names without the restriction, from the program's folder and from the current
  // folder; with the restriction made first, the probe loads none of them either.
  const std::wstring elsewhere = root + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  const std::wstring probe = BuildPath(L"tests\\setup\\dll_probe.exe");
  const std::wstring probeBeside = beside + L"\\dll_probe.exe", probeElsewhere = elsewhere + L"\\dll_probe.exe";
  ASSERT_TRUE(CopyFileW(probe.c_str(), probeBeside.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(probe.c_str(), probeElsewhere.c_str(), FALSE));
  // The current folder is searched after the system folder, so from there only the names that
  // the system folder lacks are taken (on Windows as under Wine); there must be some.
  std::vector<std::wstring> all, notInSystem;
  wchar_t system[MAX_PATH];
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  for (const wchar_t* name : kPlantedNames) {
    all.push_back(name);
    if (!Exists(std::wstring(system) + L"\\" + name)) notInSystem.push_back(name);
  }
  std::sort(all.begin(), all.end());
  std::sort(notInSystem.begin(), notInSystem.end());
  ASSERT_FALSE(notInSystem.empty()) << "every planted name is in the system folder: the current folder goes untried";
  const struct {
    const char* where;
    std::wstring probe;
    bool restricted;
    std::vector<std::wstring> expected;
  } probes[] = {
      {"beside the program", probeBeside, false, all},
      {"with the copies in the current folder only", probeElsewhere, false, notInSystem},
      {"beside the program, restricted", probeBeside, true, {}},
      {"with the copies in the current folder only, restricted", probeElsewhere, true, {}},
  };
  int n = 0;
  for (const auto& p : probes) {
    SCOPED_TRACE(p.where);
    std::vector<std::wstring> marked = ProbeMarks(p.probe, current, marks + std::to_wstring(++n), p.restricted);
    for (std::wstring& name : marked) CharLowerW(&name[0]);
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(Names(marked), Names(p.expected));
  }
  RemoveTree(root);
}

}  // namespace
