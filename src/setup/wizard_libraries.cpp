#include "setup/wizard_libraries.h"

#include <process.h>

#include "resource.h"
#include "setup/app_globals.h"
#include "setup/dll_search.h"

namespace {

HINSTANCE g_Instance = nullptr;
HANDLE g_Thread = nullptr;
// Written by the loading thread, read after it has ended.
HMODULE g_RichEdit = nullptr;
DWORD g_RichEditError = ERROR_SUCCESS;

void LoadWizardLibraries() {
  // The first icon also brings up the display driver, the longest part.
  g_AppIcon = LoadIconW(g_Instance, MAKEINTRESOURCEW(IDI_APP));
  g_RichEdit = LoadSystemLibrary(L"Riched20.dll");
  g_RichEditError = g_RichEdit ? ERROR_SUCCESS : GetLastError();
}

unsigned __stdcall LoadingThread(void*) {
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
