#pragma once
// The installation worker: copies the staged payload into Program Files on a thread of its own
// and reports the outcome to the wizard window with one message.
#include <windows.h>

#include "install/install_run.h"
#include "payload/staging.h"

// One installation on the worker thread: the staging folder it installs from, the window that
// gets its report, and what the installation says about itself once it has ended, written before
// the report. Owned by whoever starts the worker (the wizard, for the dialog's lifetime), and
// with the staging folder it names kept until the report has arrived.
struct InstallJob {
  const StagingFolder* staging;
  HWND reportTo;
  InstallOutcome outcome;
  RestartChoices restart = RestartChoices();  // what the run may leave to the next restart
};

// Starts InstallWorker on a detached thread for job, reporting to job->reportTo
// (install/worker_report.h); always 1. When no thread can be started, the failure is reported as
// the worker would (WM_INSTALL_FAILED, posted).
int StartInstallWorker(InstallJob* job);

// Every installation step in order, from the staged files in staging, on the calling thread; a
// failure is undone. 1 after a complete installation, 0 after a failure, which *outcome then
// names with how its undo went. The worker runs it, and so does a quiet run, which has no wizard
// to report to. What restart allows does not fail the run: a file held open by another program,
// or the image of a program left running as asked, is replaced at the next restart, and
// outcome->atRestart counts it.
int RunInstallation(const StagingFolder& staging, InstallOutcome* outcome,
                    const RestartChoices& restart = RestartChoices());

// Thread procedure; job is the InstallJob to run and report. 1 after a complete installation,
// 0 after a failure.
unsigned __stdcall InstallWorker(void* job);
