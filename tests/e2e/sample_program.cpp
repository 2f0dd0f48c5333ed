// A stand-in for one of the product's own programs, copied over it in the install folder and
// started there, for the roads where the product is running while it is installed over or removed:
//   --window         a window that closes on WM_CLOSE, as a well-behaved program does
//   --stubborn       a window that ignores WM_CLOSE, so that only ending it stops it
//   --hold <path>    no window, the file held open for reading and shared for reading only, so that
//                    it can be neither renamed nor deleted, and nobody can ask it to close
// It runs until it is closed or ended.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool stubborn = GetWindowLongPtrW(window, GWLP_USERDATA) != 0;
  if (message == WM_CLOSE && stubborn) return 0;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

int RunWindow(HINSTANCE instance, bool stubborn) {
  WNDCLASSW type{};
  type.lpfnWndProc = Procedure;
  type.hInstance = instance;
  type.lpszClassName = L"QuillonSampleProgram";
  if (!RegisterClassW(&type)) return 3;
  HWND window = CreateWindowExW(0, type.lpszClassName, L"Sample program", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 4;
  SetWindowLongPtrW(window, GWLP_USERDATA, stubborn ? 1 : 0);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int Hold(const wchar_t* path) {
  HANDLE held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 5;
  for (;;) Sleep(INFINITE);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 2) return 2;
  if (wcscmp(arguments[1], L"--window") == 0) return RunWindow(instance, false);
  if (wcscmp(arguments[1], L"--stubborn") == 0) return RunWindow(instance, true);
  if (wcscmp(arguments[1], L"--hold") == 0 && count == 3) return Hold(arguments[2]);
  return 2;
}
