// A DLL that only leaves a mark when it is loaded: an empty file named after itself in the folder
// that QUILLON_DLL_MARK_DIR names. Copied under the names of DLLs that a program loads later.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t folder[MAX_PATH], module[MAX_PATH], mark[MAX_PATH * 2];
  DWORD folderLength = GetEnvironmentVariableW(L"QUILLON_DLL_MARK_DIR", folder, MAX_PATH);
  DWORD moduleLength = GetModuleFileNameW(instance, module, MAX_PATH);
  if (folderLength == 0 || folderLength >= MAX_PATH || moduleLength == 0 || moduleLength >= MAX_PATH) return TRUE;
  const wchar_t* name = module;
  for (const wchar_t* c = module; *c; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  wsprintfW(mark, L"%s\\%s", folder, name);
  HANDLE file = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
