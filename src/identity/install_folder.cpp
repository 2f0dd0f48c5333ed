#include "identity/install_folder.h"

#include <shlobj.h>

#include "base/bounded.h"
#include "identity/product_identity.h"

namespace {

constexpr wchar_t kProgramFilesQuery[] = L"the Program Files folder (CSIDL_PROGRAM_FILES)";

}  // namespace

bool ProgramFilesFolder(wchar_t* folder, size_t capacity, Failure* failure) {
  if (capacity > 0) folder[0] = L'\0';
  wchar_t programFiles[MAX_PATH] = L"";
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
  if (FAILED(hr)) return Fail(failure, kProgramFilesQuery, CodeOfResult(hr));
  // Without it the folder would land under the root of the current drive.
  if (programFiles[0] == L'\0') return Fail(failure, kProgramFilesQuery, CodeOfResult(E_FAIL));
  return BoundedCopy(folder, capacity, programFiles) || Fail(failure, kProgramFilesQuery, ERROR_FILENAME_EXCED_RANGE);
}

bool ProductInstallFolder(wchar_t* folder, size_t capacity, Failure* failure) {
  wchar_t programFiles[MAX_PATH] = L"";
  if (!ProgramFilesFolder(programFiles, MAX_PATH, failure)) {
    if (capacity > 0) folder[0] = L'\0';
    return false;
  }
  if (!BoundedFormat(folder, capacity, L"%s\\%s\\%s", programFiles, kVendorWord, kInstallFolderName)) {
    return Fail(failure, kProgramFilesQuery, ERROR_FILENAME_EXCED_RANGE);
  }
  return true;
}
