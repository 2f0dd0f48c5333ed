// Reports the Windows version its process is shown, as major * 1000 + minor in its exit code. The
// test gives copies of it a program's manifest and compares what each copy is shown.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return 1;
  return static_cast<int>(version.dwMajorVersion * 1000 + version.dwMinorVersion);
}
