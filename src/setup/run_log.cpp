#include "setup/run_log.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "base/bounded.h"
#include "log/chosen_log.h"
#include "log/default_log.h"
#include "log/install_log.h"
#include "log/log_target.h"
#include "identity/install_mutex.h"
#include "log/log_header.h"
#include "base/path_capacity.h"
#include "identity/product_identity.h"
#include "identity/resource_strings.h"

namespace {

// The full, long form of path: of the file when it exists, else of its folder with the last
// name put back. False when it cannot be formed.
bool LongFullPath(const wchar_t* path, wchar_t* full, DWORD capacity) {
  DWORD length = GetFullPathNameW(path, capacity, full, nullptr);
  if (length == 0 || length >= capacity) return false;
  wchar_t longer[kPathCapacity];
  length = GetLongPathNameW(full, longer, kPathCapacity);
  if (length > 0 && length < kPathCapacity) return BoundedCopy(full, capacity, longer);
  // The file is not there yet: its folder may still be written in its short form.
  wchar_t folder[kPathCapacity];
  if (!BoundedCopy(folder, full)) return false;
  wchar_t* name = PathFindFileNameW(full);
  if (name == full || !PathRemoveFileSpecW(folder)) return true;
  length = GetLongPathNameW(folder, longer, kPathCapacity);
  // A missing folder is no failure: full keeps its absolute form, unexpanded.
  if (length == 0 || length >= kPathCapacity) return true;
  wchar_t joined[kPathCapacity];
  if (!JoinPath(joined, longer, name)) return false;
  return BoundedCopy(full, capacity, joined);
}

bool SpelledInInstallFolder(const wchar_t* path) {
  wchar_t programFiles[MAX_PATH];
  programFiles[0] = L'\0';
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) return false;
  wchar_t folder[kPathCapacity];
  wchar_t installFolder[kPathCapacity];
  wchar_t log[kPathCapacity];
  if (!BoundedFormat(folder, kPathCapacity, L"%s\\%s\\%s", programFiles, kVendorWord, kInstallFolderName) ||
      !LongFullPath(folder, installFolder, kPathCapacity) || !LongFullPath(path, log, kPathCapacity)) {
    return true;
  }
  size_t folderLength = static_cast<size_t>(lstrlenW(installFolder));
  if (folderLength > 0 && installFolder[folderLength - 1] == L'\\') --folderLength;
  if (static_cast<size_t>(lstrlenW(log)) <= folderLength) return false;
  if (log[folderLength] != L'\\') return false;
  return CompareStringOrdinal(log, static_cast<int>(folderLength), installFolder, static_cast<int>(folderLength),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace

bool LogPathInInstallFolder(const wchar_t* path) {
  // By its spelling first, which also covers folders not made yet; then by what it opens.
  return SpelledInInstallFolder(path) || LogTargetInInstallFolder(path);
}

void LogRunStart() {
  // g_ProductTitle must be composed before this call.
  LogLine(L"%s setup, version %s; command line: %s", g_ProductTitle, VersionNumber(), GetCommandLineW());
  LogRunEnvironment();
}

namespace {

void WriteRefusal(const wchar_t* reason, int exitCode) {
  LogRunStart();
  LogLine(L"%s", reason);
  LogLine(L"outcome: nothing installed; exit code %d", exitCode);
  CloseInstallLog();
}

}  // namespace

bool OpenSetupLog(const wchar_t* logPath) {
  if (logPath[0] != L'\0') return OpenChosenLog(logPath) == ChosenLog::kOpened;
  OpenDefaultLog(kSetupProgramStem, false);
  return true;
}

void WriteRefusalLog(const wchar_t* logPath, const wchar_t* reason, int exitCode) {
  // This run's own file in the temporary folder can be no other run's log.
  if (logPath[0] == L'\0') {
    if (OpenDefaultLog(kSetupProgramStem, false)) WriteRefusal(reason, exitCode);
    return;
  }
  if (LogPathInInstallFolder(logPath)) return;
  HANDLE mutex = AcquireInstallMutex();
  if (!mutex) return;
  if (OpenChosenLog(logPath) == ChosenLog::kOpened) WriteRefusal(reason, exitCode);
  ReleaseInstallMutex(mutex);
}
