// The reference program of the start-up benchmark: the least a dialog program does before its
// window is visible (one modal dialog from an in-memory template, no controls).
#include <windows.h>

namespace {

INT_PTR CALLBACK MinimalProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    EndDialog(window, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // DLGTEMPLATE, then menu, class and caption (UTF-16), 4-byte aligned.
  alignas(4) WORD block[64] = {};
  auto* t = reinterpret_cast<DLGTEMPLATE*>(block);
  t->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  t->cx = 271;
  t->cy = 220;
  WORD* p = reinterpret_cast<WORD*>(t + 1);
  *p++ = 0;  // no menu
  *p++ = 0;  // the standard dialog class
  for (const wchar_t* c = L"Minimal Dialog"; *c; ++c) *p++ = static_cast<WORD>(*c);
  *p++ = 0;
  return static_cast<int>(DialogBoxIndirectParamW(instance, t, nullptr, MinimalProc, 0));
}
