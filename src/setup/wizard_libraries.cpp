#include "setup/wizard_libraries.h"

#include <process.h>

#include "payload/payload_digest.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "base/dll_search.h"

namespace {

void LoadWizardLibraries(WizardLibraries* loading) {
  // The visual styles import it: by path, and before them.
  LoadSystemLibrary(L"msimg32.dll");
  // The first icon also brings up the display driver, the longest part.
  g_AppIcon = LoadIconW(loading->instance, MAKEINTRESOURCEW(IDI_APP));
  loading->richEdit = LoadSystemLibrary(L"Riched20.dll");
  loading->richEditError = loading->richEdit ? ERROR_SUCCESS : GetLastError();
  // What creating the dialog would otherwise load on the main thread: the common controls and
  // the visual styles. Where either cannot be loaded here (a system without the search flag),
  // the dialog loads it as before. Both stay loaded for the run, as the dialog keeps them.
  LoadAssemblyLibrary(L"comctl32.dll");
  LoadSystemLibrary(L"uxtheme.dll");
}

unsigned __stdcall LoadingThread(void* loading) {
  // Staging's first digest waits for the hashing library, and the loader maps one library at a
  // time: it goes before everything the wizard needs only once staging is done. (Without this
  // thread the hashing thread binds it, as in a quiet run.)
  BindPlatformHashing();
  LoadWizardLibraries(static_cast<WizardLibraries*>(loading));
  return 0;
}

}  // namespace

void StartLoadingWizardLibraries(WizardLibraries* loading, HINSTANCE instance) {
  loading->instance = instance;
  loading->richEdit = nullptr;
  loading->richEditError = ERROR_SUCCESS;
  loading->thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, LoadingThread, loading, 0, nullptr));
}

HMODULE TakeWizardLibraries(WizardLibraries* loading) {
  if (loading->thread) {
    WaitForSingleObject(loading->thread, INFINITE);
    CloseHandle(loading->thread);
    loading->thread = nullptr;
  } else {
    LoadWizardLibraries(loading);
  }
  HMODULE richEdit = loading->richEdit;
  loading->richEdit = nullptr;
  return richEdit;
}
