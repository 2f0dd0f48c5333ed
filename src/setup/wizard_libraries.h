#pragma once
// The wizard's icon and libraries, loaded on a second thread while staging runs, so that their
// load overlaps the decode. The main thread owns the rich edit library: it takes it once staging
// is done and frees it after the wizard.
#include <windows.h>

// One load, owned by whoever starts it, until TakeWizardLibraries.
struct WizardLibraries {
  HINSTANCE instance;
  HANDLE thread;  // null: none was started, or it has been waited for
  // Written by the loading thread, read after it has ended.
  HMODULE richEdit;
  DWORD richEditError;
};

// Starts the load of the application icon (into g_AppIcon), which brings up the display driver,
// of the rich edit library from the system folder and of the libraries that creating the dialog
// needs; the platform's hashing is bound first, since staging waits for it. Without a second
// thread (it could not be started) TakeWizardLibraries loads them itself.
void StartLoadingWizardLibraries(WizardLibraries* loading, HINSTANCE instance);

// Waits for the load and hands over the rich edit library; null when it could not be loaded, the
// load's error then in loading->richEditError. Once after each start, on the thread that started it.
HMODULE TakeWizardLibraries(WizardLibraries* loading);
