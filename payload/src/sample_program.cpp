// Stand-in for each of the product's programs in the sample payload: a real Win32 program
// that says which program it stands for and what it was started with.
#include <windows.h>

#ifndef SAMPLE_PROGRAM_NAME
#error SAMPLE_PROGRAM_NAME names the program this build stands in for
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t text[1024];
  wsprintfW(text, L"%.64s (sample program of the Lockmere payload)\n\nCommand line:\n%.900s",
            SAMPLE_PROGRAM_NAME, GetCommandLineW());
  MessageBoxW(nullptr, text, SAMPLE_PROGRAM_NAME, MB_OK | MB_ICONINFORMATION);
  return 0;
}
