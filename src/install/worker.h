#pragma once
// The installation worker: copies the staged payload into Program Files on a thread of its own
// and reports the outcome to the wizard window with one message.
#include <windows.h>

// Starts InstallWorker on a detached thread, reporting to reportTo (install/worker_report.h);
// always 1. When no thread can be started, the failure is reported as the worker would
// (WM_INSTALL_FAILED, posted).
int StartInstallWorker(HWND reportTo);

// Every installation step in order, on the calling thread; a failure is undone. 1 after a
// complete installation, 0 after a failure. The worker runs it, and so does a quiet run, which
// has no wizard to report to.
int RunInstallation();

// Thread procedure; reportTo is the HWND that gets the report. 1 after a complete installation,
// 0 after a failure.
unsigned __stdcall InstallWorker(void* reportTo);
