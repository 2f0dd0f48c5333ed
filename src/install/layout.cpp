#include "install/layout.h"

#include <windows.h>
#include <shlwapi.h>
#include <strsafe.h>
#include <wchar.h>

#include "base/path_capacity.h"
#include "files/handle_copy.h"
#include "files/held_write.h"
#include "log/install_log.h"
#include "install/held_replacement.h"
#include "install/install_run.h"
#include "install/undo_journal.h"
#include "payload_list.h"

namespace {

// The shell's path helpers never produce more than MAX_PATH characters; the buffers are wider
// (kLongPathCapacity).

struct LayoutStep {
  const wchar_t* folder;  // relative to the install folder
  const wchar_t* name;
  bool moved;             // the root copy goes once the new copy exists
};

#define QUILLON_LAYOUT_STEP(folder, name, moved) {folder, name, moved != 0},
const LayoutStep kLayoutSteps[] = {QUILLON_LAYOUT_STEPS(QUILLON_LAYOUT_STEP)};
#undef QUILLON_LAYOUT_STEP

// A file of the folder's name is the obstacle: creating the folder fails on it and names it.
bool EnsureFolder(InstallRun* run, const wchar_t* folder) {
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CreateJournaledFolder(run, folder);
}

// folder\name that the path helper could not form, named as it would have been.
bool FailTooLong(InstallRun* run, const wchar_t* folder, const wchar_t* name) {
  wchar_t wanted[2 * kLongPathCapacity];
  StringCchPrintfW(wanted, 2 * kLongPathCapacity, L"%s\\%s", folder, name);  // a cut name still names it
  return FailStep(run, wanted, ERROR_FILENAME_EXCED_RANGE);
}

// The bytes of from written over target, reached through the folders held from Program Files
// down: a link swapped in on the way refuses the write, and nothing behind it is written.
bool WriteBelow(InstallRun* run, HANDLE from, const wchar_t* source, const wchar_t* target, Failure* failure) {
  HANDLE to = INVALID_HANDLE_VALUE;
  if (!OpenForWriteBelow(run->programFiles, target, GENERIC_WRITE, &to, failure)) return false;
  const bool copied = CopyIntoHandle(from, source, to, target, false, &run->work.blocks, failure);
  CloseHandle(to);
  return copied;
}

// source copied over target, both reached through the folders held from Program Files down, what
// was at target kept first; or left to the restart as the run allows (install/held_replacement.h).
bool CopyBelow(InstallRun* run, const wchar_t* source, const wchar_t* target) {
  HANDLE from = INVALID_HANDLE_VALUE;
  Failure failure;
  if (!OpenFileBelow(run->programFiles, source, GENERIC_READ, FILE_SHARE_READ, &from, &failure)) {
    return FailStep(run, failure);
  }
  const bool copied = WriteOrReplaceAtRestart(run, from, source, target, WriteBelow);
  CloseHandle(from);
  return copied;
}

// <install folder>\name copied to <folder>\name, replacing an existing copy. A path the helper
// cannot form fails the copy rather than copying to or from a cut path.
bool CopyNameInto(InstallRun* run, const wchar_t* installFolder, const wchar_t* name, const wchar_t* folder) {
  wchar_t source[kLongPathCapacity];
  wchar_t target[kLongPathCapacity];
  if (!PathCombineW(source, installFolder, name)) return FailTooLong(run, installFolder, name);
  if (!PathCombineW(target, folder, name)) return FailTooLong(run, folder, name);
  if (!CopyBelow(run, source, target)) return false;
  LogLine(L"layout: copied %s to %s", name, target);
  return true;
}

// The root copy goes only after the new one exists, kept for an undo; if it cannot be taken
// away, it stays.
bool DeleteRootCopy(InstallRun* run, const wchar_t* installFolder, const wchar_t* name) {
  wchar_t source[kLongPathCapacity];
  if (!PathCombineW(source, installFolder, name)) return true;
  if (!RemoveKeptFile(run, source)) return false;
  LogLine(L"layout: removed %s from the root", name);
  return true;
}

}  // namespace

int ArrangeInstalledLayout(InstallRun* run, const wchar_t* installFolder) {
  wchar_t folder[kLongPathCapacity];
  const wchar_t* current = nullptr;

  for (const LayoutStep& step : kLayoutSteps) {
    // A folder is made (unless it exists) before the first of its copies.
    if (!current || wcscmp(current, step.folder) != 0) {
      if (!PathCombineW(folder, installFolder, step.folder)) return FailTooLong(run, installFolder, step.folder);
      if (!EnsureFolder(run, folder)) return 0;
      current = step.folder;
    }
    if (!CopyNameInto(run, installFolder, step.name, folder)) return 0;
    if (step.moved && !DeleteRootCopy(run, installFolder, step.name)) return 0;
  }
  return 1;
}
