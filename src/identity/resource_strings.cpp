#include "identity/resource_strings.h"

#include "base/bounded.h"
#include "resource.h"

wchar_t g_ProductTitle[kProductTitleCapacity];

namespace {

// Off for a run that shows no box at all (/quiet, or no visible desktop).
bool g_WarningsShown = true;

constexpr size_t kStringCapacity = 1024;
constexpr size_t kProductNameCapacity = 128;
constexpr size_t kVersionLabelCapacity = 32;

wchar_t g_StringBuffer[kStringCapacity];
wchar_t g_ProductName[kProductNameCapacity];
wchar_t g_VersionLabel[kVersionLabelCapacity];

// Loads one string-table entry into buffer; on failure shows the system's text for the error
// in a warning box and leaves buffer as it was.
void LoadIntoBuffer(UINT id, wchar_t* buffer, int capacity) {
  // Not every failure sets an error: cleared first, so that the box never reads "Success."
  SetLastError(ERROR_SUCCESS);
  if (LoadStringW(GetModuleHandleW(nullptr), id, buffer, capacity) != 0) return;
  DWORD error = GetLastError();
  if (error == ERROR_SUCCESS) error = ERROR_RESOURCE_NAME_NOT_FOUND;
  wchar_t message[1024];
  message[0] = L'\0';
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     message, 1024, nullptr) == 0) {
    message[0] = L'\0';  // no text for the code: the box shows an empty text
  }
  if (g_WarningsShown) MessageBoxW(nullptr, message, nullptr, MB_OK | MB_ICONWARNING);
}

}  // namespace

void ShowStringLoadWarnings(bool shown) { g_WarningsShown = shown; }

const wchar_t* VersionNumber() { return kVersionLabel + kVersionPrefixLength; }

const wchar_t* LoadResString(UINT id) {
  g_StringBuffer[0] = L'\0';
  LoadIntoBuffer(id, g_StringBuffer, kStringCapacity);
  return g_StringBuffer;
}

const wchar_t* LoadProductName() {
  LoadIntoBuffer(IDS_PRODUCT_NAME, g_ProductName, kProductNameCapacity);
  return g_ProductName;
}

const wchar_t* GetVersionLabel() {
  BoundedCopy(g_VersionLabel, kVersionLabel);
  return g_VersionLabel;
}

bool ComposeProductTitle(wchar_t* dst, size_t capacity) {
  bool fit = BoundedCopy(dst, capacity, LoadProductName());
  fit = fit && BoundedAppend(dst, capacity, L" ");
  fit = fit && BoundedAppend(dst, capacity, GetVersionLabel());
  return fit;
}
