#include "install/shortcut_prewarm.h"

#include <objbase.h>
#include <process.h>
#include <shlobj.h>

namespace {

// The same calls as a shortcut's creation up to its save, on an apartment of this thread's own.
unsigned __stdcall PrewarmThread(void*) {
  if (FAILED(CoInitialize(nullptr))) return 0;
  IShellLinkW* link = nullptr;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       reinterpret_cast<void**>(&link)) == S_OK) {
    IPersistFile* file = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) file->Release();
    link->Release();
  }
  CoUninitialize();
  return 1;
}

}  // namespace

void StartShortcutPrewarm(ShortcutPrewarm* prewarm) {
  prewarm->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, PrewarmThread, nullptr, 0, nullptr));
}

void FinishShortcutPrewarm(ShortcutPrewarm* prewarm) {
  if (!prewarm->thread) return;
  WaitForSingleObject(prewarm->thread, INFINITE);
  CloseHandle(prewarm->thread);
  prewarm->thread = nullptr;
}
