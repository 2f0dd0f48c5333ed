#include "setup/wizard_libraries.h"

#include <process.h>

#include "payload/payload_digest.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "base/dll_search.h"

namespace {

HINSTANCE g_Instance = nullptr;
HANDLE g_Thread = nullptr;
// Written by the loading thread, read after it has ended.
HMODULE g_RichEdit = nullptr;
DWORD g_RichEditError = ERROR_SUCCESS;

void LoadWizardLibraries() {
  // The visual styles import it: by path, and before them.
  LoadSystemLibrary(L"msimg32.dll");
  // The first icon also brings up the display driver, the longest part.
  g_AppIcon = LoadIconW(g_Instance, MAKEINTRESOURCEW(IDI_APP));
  g_RichEdit = LoadSystemLibrary(L"Riched20.dll");
  g_RichEditError = g_RichEdit ? ERROR_SUCCESS : GetLastError();
  // What creating the dialog would otherwise load on the main thread: the common controls and
  // the visual styles. Where either cannot be loaded here (a system without the search flag),
  // the dialog loads it as before. Both stay loaded for the run, as the dialog keeps them.
  LoadAssemblyLibrary(L"comctl32.dll");
  LoadSystemLibrary(L"uxtheme.dll");
}

unsigned __stdcall LoadingThread(void*) {
  // Staging's first digest waits for the hashing library, and the loader maps one library at a
  // time: it goes before everything the wizard needs only once staging is done. (Without this
  // thread the hashing thread binds it, as in a quiet run.)
  BindPlatformHashing();
  LoadWizardLibraries();
  return 0;
}

}  // namespace

void StartLoadingWizardLibraries(HINSTANCE instance) {
  g_Instance = instance;
  g_Thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LoadingThread, nullptr, 0, nullptr));
}

HMODULE TakeWizardLibraries(DWORD* error) {
  if (g_Thread) {
    WaitForSingleObject(g_Thread, INFINITE);
    CloseHandle(g_Thread);
    g_Thread = nullptr;
  } else {
    LoadWizardLibraries();
  }
  HMODULE richEdit = g_RichEdit;
  g_RichEdit = nullptr;
  *error = g_RichEditError;
  return richEdit;
}
