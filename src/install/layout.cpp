#include "install/layout.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

// The shell's path helpers never produce more than MAX_PATH characters; the buffers are wider.
constexpr size_t kLayoutPathCapacity = 1024;

const wchar_t kExtraFolder[] = L"extra";

bool EnsureFolder(const wchar_t* folder) {
  if (PathFileExistsW(folder)) return true;
  return CreateDirectoryW(folder, nullptr) != 0;
}

// <install folder>\name copied to <folder>\name, replacing an existing copy. A path the helper
// cannot form fails the copy rather than copying to or from a cut path.
bool CopyNameInto(const wchar_t* installFolder, const wchar_t* name, const wchar_t* folder) {
  wchar_t source[kLayoutPathCapacity];
  wchar_t target[kLayoutPathCapacity];
  if (!PathCombineW(source, installFolder, name)) return false;
  if (!PathCombineW(target, folder, name)) return false;
  return CopyFileW(source, target, FALSE) != 0;
}

// The root copy goes only after the new one exists; if it cannot be deleted, it stays.
void DeleteRootCopy(const wchar_t* installFolder, const wchar_t* name) {
  wchar_t source[kLayoutPathCapacity];
  if (PathCombineW(source, installFolder, name)) DeleteFileW(source);
}

bool MoveNameInto(const wchar_t* installFolder, const wchar_t* name, const wchar_t* folder) {
  if (!CopyNameInto(installFolder, name, folder)) return false;
  DeleteRootCopy(installFolder, name);
  return true;
}

}  // namespace

int ArrangeInstalledLayout(const wchar_t* installFolder) {
  wchar_t folder[kLayoutPathCapacity];

  if (!PathCombineW(folder, installFolder, L"Tallen")) return 0;
  if (!EnsureFolder(folder)) return 0;
  if (!MoveNameInto(installFolder, L"Tallen.exe", folder)) return 0;

  if (!PathAppendW(folder, kExtraFolder)) return 0;
  if (!EnsureFolder(folder)) return 0;
  if (!CopyNameInto(installFolder, L"default.ini", folder)) return 0;
  if (!CopyNameInto(installFolder, L"english.ini", folder)) return 0;
  if (!CopyNameInto(installFolder, L"japanese.ini", folder)) return 0;
  if (!CopyNameInto(installFolder, L"setting.ini", folder)) return 0;
  DeleteRootCopy(installFolder, L"setting.ini");
  if (!MoveNameInto(installFolder, L"QuillonSvc_Setup.exe", folder)) return 0;

  if (!PathCombineW(folder, installFolder, L"Morrow")) return 0;
  if (!EnsureFolder(folder)) return 0;
  if (!MoveNameInto(installFolder, L"Morrow.exe", folder)) return 0;

  if (!PathAppendW(folder, kExtraFolder)) return 0;
  if (!EnsureFolder(folder)) return 0;
  if (!CopyNameInto(installFolder, L"default.ini", folder)) return 0;
  if (!CopyNameInto(installFolder, L"english.ini", folder)) return 0;
  if (!CopyNameInto(installFolder, L"japanese.ini", folder)) return 0;
  return 1;
}
