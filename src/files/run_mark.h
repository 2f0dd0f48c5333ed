#pragma once
// The mark a run of ours writes first into each folder it makes in the temporary folder (the
// setup program's staging folder, the uninstaller's working folder): the product, the program and
// the process that made it. The recovery of killed runs takes exactly the folders that carry it,
// whatever their names, and leaves a folder whose process still runs.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"

inline constexpr wchar_t kRunMarkFileName[] = L"run-mark";

enum class RunProgram : DWORD {
  kSetup = 1,        // a staging folder
  kUninstaller = 2,  // a working folder
};

// What a mark says: which program made the folder, and the process (its id and the moment it
// started, since an id is used again once its process has ended).
struct RunMark {
  RunProgram program = RunProgram::kSetup;
  DWORD processId = 0;
  FILETIME started = {};
};

// The mark of this process, as WriteRunMark writes it. False when its start time cannot be read.
bool ThisProcessMark(RunProgram program, RunMark* mark);

// The new file <folder>\run-mark with this process's mark, written and flushed. False, with the
// failure (a file of that name already there included).
bool WriteRunMark(const wchar_t* folder, RunProgram program, Failure* failure);

// The mark in folder replaced by this process's: written beside it and flushed, then moved over it
// in one step, so that the folder carries a whole mark at every moment. For a process that goes on
// working in a folder another one made (the uninstaller's working copy, in the folder its first
// process made): while it runs, no other run takes the folder for a dead one's. False, with the
// failure.
bool TakeOverRunMark(const wchar_t* folder, RunProgram program, Failure* failure);

// The mark in the held folder, read relative to it. False when there is none, it is a link, or
// it is not a mark of ours as a whole.
bool ReadRunMark(const HeldFolder& folder, RunMark* mark);

// Whether the process that wrote the mark still runs: one with its id that started at its moment.
bool RunMarkAlive(const RunMark& mark);

// The mark's text and back (for the file, and for the tests of its form). Parse is false for
// anything that is not the whole text of a mark.
bool FormatRunMark(const RunMark& mark, wchar_t* text, size_t capacity);
bool ParseRunMark(const wchar_t* text, RunMark* mark);
