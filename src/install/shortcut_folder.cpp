#include "install/shortcut_folder.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "install/undo_journal.h"
#include "log/install_log.h"

namespace {

// More missing levels than a profile folder has is not a profile folder.
constexpr int kMostMissingLevels = 8;

// Whether folder, cut at end, is where the walk up stops: a drive's root, or a share's, which
// cannot be made and are looked at no further.
bool IsRootAt(const wchar_t* folder, size_t end) {
  if (end <= 3) return true;
  if (folder[0] == L'\\' && folder[1] == L'\\') {
    int separators = 0;
    for (size_t i = 0; i < end; ++i) separators += folder[i] == L'\\' ? 1 : 0;
    return separators < 4;  // \\server\share
  }
  return false;
}

}  // namespace

bool MakeShortcutFolder(InstallRun* run, const wchar_t* shortcutPath) {
  wchar_t folder[kPathCapacity];
  if (!BoundedCopy(folder, shortcutPath) || !PathRemoveFileSpecW(folder)) {
    return FailStep(run, shortcutPath, ERROR_FILENAME_EXCED_RANGE);
  }
  // The ends of the missing levels in folder, deepest first.
  size_t missing[kMostMissingLevels];
  int count = 0;
  for (size_t end = wcslen(folder); !IsRootAt(folder, end);) {
    const wchar_t kept = folder[end];
    folder[end] = L'\0';
    const DWORD attributes = GetFileAttributesW(folder);
    const DWORD error = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return FailStep(run, folder, error);
    }
    folder[end] = kept;
    if (attributes != INVALID_FILE_ATTRIBUTES) break;  // a file there fails its child's creation below
    if (count == kMostMissingLevels) return FailStep(run, folder, ERROR_PATH_NOT_FOUND);
    missing[count++] = end;
    while (end > 0 && folder[end - 1] != L'\\') --end;
    if (end > 0) --end;  // the separator before this level's name
  }
  for (int i = count - 1; i >= 0; --i) {
    const wchar_t kept = folder[missing[i]];
    folder[missing[i]] = L'\0';
    if (!CreateJournaledFolder(run, folder)) return false;
    LogLine(L"made the shortcut's folder: %s", folder);
    folder[missing[i]] = kept;
  }
  return true;
}
