#pragma once
// A private folder of this run's own in the temporary folder (the setup program's staging folder,
// the uninstaller's working folder), created with a protected access list.
//
// The elevated setup later copies the staged files into Program Files and registers the staged
// uninstaller; a folder in the user's temporary folder that another, unelevated process could
// create beforehand or write into would let that process swap those files. So the folder is
// always created new by this run, in the same call that gives it its access list, and an
// existing folder is never used. Its name is the run's own (a random suffix, never the plain
// stem), and the first thing in it is the run's mark (files/run_mark.h), by which the next run
// knows it as one of ours whatever the program's file name.
#include <windows.h>

#include "base/failure.h"
#include "base/path_capacity.h"
#include "files/run_mark.h"

// The descriptor the folder is created with: protected DACL, full access for SYSTEM,
// Administrators and the owner of the process token, nothing else. Free it with LocalFree.
// Null on failure.
PSECURITY_DESCRIPTOR BuildStagingFolderSecurity();

// <temporary folder>\<stem of modulePath>: the program's file name without its extension.
// False when a part cannot be obtained or the result does not fit.
bool ComposeStagingFolderBase(wchar_t* base, size_t capacity, const wchar_t* tempFolder,
                              const wchar_t* modulePath);

// Creates a new folder at base + "." + eight random hex digits (up to ten names, while each is
// taken) and writes the mark of this process as the program given into it. The name made is
// written to folder. False when no new folder could be created or marked (then none is left),
// with *failure naming the call that failed.
bool CreateStagingFolder(const wchar_t* base, RunProgram program, wchar_t* folder, size_t capacity,
                         Failure* failure);

// Why no folder could be made in the temporary folder: the temporary folder as the system names
// it (without its trailing separator), and the failure: the path of the call that failed and the
// code it returned.
struct TempFolderFailure {
  wchar_t tempFolder[kLongPathCapacity];
  Failure failure;
};

// CreateStagingFolder at the base composed from the user's temporary folder and this program's
// own path, leaving room inside for roomInside more characters (a separator and the longest name
// that goes into it) within capacity. False when a part cannot be obtained or does not fit
// (ERROR_FILENAME_EXCED_RANGE), or no folder was created; *failure says why.
bool CreateOwnStagingFolder(RunProgram program, wchar_t* folder, size_t capacity, size_t roomInside,
                            TempFolderFailure* failure);
