#pragma once
// The staging folder: a folder of this run's own, created with a protected access list.
//
// The elevated setup later copies the staged files into Program Files and registers the staged
// uninstaller; a folder in the user's temporary folder that another, unelevated process could
// create beforehand or write into would let that process swap those files. So the folder is
// always created new by this run, in the same call that gives it its access list, and an
// existing folder is never used.
#include <windows.h>

// The descriptor the folder is created with: protected DACL, full access for SYSTEM,
// Administrators and the owner of the process token, nothing else. Free it with LocalFree.
// Null on failure.
PSECURITY_DESCRIPTOR BuildStagingFolderSecurity();

// <temporary folder>\<stem of modulePath>: the program's file name without its extension.
// False when a part cannot be obtained or the result does not fit.
bool ComposeStagingFolderBase(wchar_t* base, size_t capacity, const wchar_t* tempFolder,
                              const wchar_t* modulePath);

// Creates a new folder at base, or, when something of that name exists, at base + "." + eight
// random hex digits (up to ten names). The name made is written to folder. False when no new
// folder could be created.
bool CreateStagingFolder(const wchar_t* base, wchar_t* folder, size_t capacity);

// CreateStagingFolder at the base composed from the user's temporary folder and this program's
// own path. False when a part cannot be obtained or does not fit, or no folder was created.
bool CreateOwnStagingFolder(wchar_t* folder, size_t capacity);
