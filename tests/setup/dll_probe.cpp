// Loads DLLs by their bare names, as a program does that names no folder, with or without the
// DLL search restriction that start-up makes first thing:
//   dll_probe.exe [--restricted] name.dll...
#include <windows.h>
#include <shellapi.h>

#include "base/dll_search.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  int first = 1;
  if (argc > 1 && lstrcmpW(argv[1], L"--restricted") == 0) {
    RestrictDllSearchToSystem();
    first = 2;
  }
  for (int i = first; i < argc; ++i) LoadLibraryW(argv[i]);
  LocalFree(argv);
  return 0;
}
