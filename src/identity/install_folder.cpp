#include "identity/install_folder.h"

#include <shlobj.h>

#include "base/bounded.h"
#include "identity/product_identity.h"

HRESULT ProductInstallFolder(wchar_t* folder, size_t capacity) {
  if (capacity > 0) folder[0] = L'\0';
  wchar_t programFiles[MAX_PATH] = L"";
  HRESULT hr = SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles);
  if (FAILED(hr)) return hr;
  // Without it the folder would land under the root of the current drive.
  if (programFiles[0] == L'\0') return E_FAIL;
  if (!BoundedFormat(folder, capacity, L"%s\\%s\\%s", programFiles, kVendorWord, kInstallFolderName)) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  return S_OK;
}
