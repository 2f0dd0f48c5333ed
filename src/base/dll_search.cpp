#include "base/dll_search.h"

#include "base/bounded.h"

namespace {
// Present from Windows 8 and on Windows 7 with its loader update; looked up at run time.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
}  // namespace

void RestrictDllSearchToSystem() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(kSearchSystem32);
  SetDllDirectoryW(L"");  // takes the current folder out of the search on older systems too
}

HMODULE LoadSystemLibrary(const wchar_t* fileName) {
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  wchar_t path[MAX_PATH];
  if (!JoinPath(path, system, fileName)) return nullptr;
  return LoadLibraryW(path);
}

HMODULE LoadAssemblyLibrary(const wchar_t* fileName) {
  return LoadLibraryExW(fileName, nullptr, kSearchSystem32);
}
