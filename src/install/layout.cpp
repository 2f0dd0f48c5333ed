#include "install/layout.h"

#include <windows.h>
#include <shlwapi.h>
#include <strsafe.h>
#include <wchar.h>

#include "base/path_capacity.h"
#include "log/install_log.h"
#include "install/step_failure.h"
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
bool EnsureFolder(const wchar_t* folder) {
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  return CreateJournaledFolder(folder);
}

// folder\name that the path helper could not form, named as it would have been.
bool FailTooLong(const wchar_t* folder, const wchar_t* name) {
  wchar_t wanted[2 * kLongPathCapacity];
  StringCchPrintfW(wanted, 2 * kLongPathCapacity, L"%s\\%s", folder, name);  // a cut name still names it
  return FailStep(wanted, ERROR_FILENAME_EXCED_RANGE);
}

// <install folder>\name copied to <folder>\name, replacing an existing copy, which is kept
// first. A path the helper cannot form fails the copy rather than copying to or from a cut path.
bool CopyNameInto(const wchar_t* installFolder, const wchar_t* name, const wchar_t* folder) {
  wchar_t source[kLongPathCapacity];
  wchar_t target[kLongPathCapacity];
  if (!PathCombineW(source, installFolder, name)) return FailTooLong(installFolder, name);
  if (!PathCombineW(target, folder, name)) return FailTooLong(folder, name);
  if (!KeepFileBeforeChange(target)) return false;
  if (!CopyFileW(source, target, FALSE)) return FailStep(target, GetLastError());
  LogLine(L"layout: copied %s to %s", name, target);
  return true;
}

// The root copy goes only after the new one exists, kept for an undo; if it cannot be taken
// away, it stays.
bool DeleteRootCopy(const wchar_t* installFolder, const wchar_t* name) {
  wchar_t source[kLongPathCapacity];
  if (!PathCombineW(source, installFolder, name)) return true;
  if (!RemoveKeptFile(source)) return false;
  LogLine(L"layout: removed %s from the root", name);
  return true;
}

}  // namespace

int ArrangeInstalledLayout(const wchar_t* installFolder) {
  wchar_t folder[kLongPathCapacity];
  const wchar_t* current = nullptr;

  for (const LayoutStep& step : kLayoutSteps) {
    // A folder is made (unless it exists) before the first of its copies.
    if (!current || wcscmp(current, step.folder) != 0) {
      if (!PathCombineW(folder, installFolder, step.folder)) return FailTooLong(installFolder, step.folder);
      if (!EnsureFolder(folder)) return 0;
      current = step.folder;
    }
    if (!CopyNameInto(installFolder, step.name, folder)) return 0;
    if (step.moved && !DeleteRootCopy(installFolder, step.name)) return 0;
  }
  return 1;
}
