// Copies IDD_WIZARD into memory with room to spare and, on systems newer than Windows 7, gives
// the copy the system message font.
#include "wizard/dialog_template.h"

#include <string.h>
#include <strsafe.h>

#include "resource.h"
#include "wizard/template_font.h"

namespace {

// Room behind the template for the control records to move into when the new face is longer.
constexpr SIZE_T kTemplateSlack = 64;

// NONCLIENTMETRICSW including iPaddedBorderWidth, which the headers count only for Vista on.
constexpr UINT kNonClientMetricsSize = 504;

bool IsNewerThanWindows7() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return false;
  return version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion > 1);
}

}  // namespace

int GetMessageFontFace(wchar_t* face, WORD* pointSize) {
  static_assert(sizeof(NONCLIENTMETRICSW) >= kNonClientMetricsSize, "metrics structure too small");
  NONCLIENTMETRICSW metrics;
  memset(&metrics, 0, sizeof metrics);
  metrics.cbSize = kNonClientMetricsSize;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, 0)) return 0;

  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A screen without a resolution gives no point size; the template then keeps its own font.
  if (pixelsPerInch <= 0) return 0;

  // The face array need not hold a NUL when it is full: never read past it.
  if (FAILED(StringCchCopyNW(face, 128, metrics.lfMessageFont.lfFaceName, LF_FACESIZE))) return 0;
  *pointSize = MessageFontPointSize(metrics.lfMessageFont.lfHeight, pixelsPerInch);
  return 1;
}

HGLOBAL PrepareDialogTemplate(HINSTANCE instance) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_WIZARD), MAKEINTRESOURCEW(5));  // RT_DIALOG
  HGLOBAL resource = LoadResource(instance, found);
  const void* bytes = LockResource(resource);
  DWORD size = SizeofResource(instance, found);

  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size + kTemplateSlack);
  if (!block) {
    FreeResource(resource);
    return nullptr;
  }
  uint8_t* copy = static_cast<uint8_t*>(GlobalLock(block));
  if (size) memcpy(copy, bytes, size);
  FreeResource(resource);

  wchar_t face[128];
  WORD pointSize = 0;
  if (IsNewerThanWindows7() && GetMessageFontFace(face, &pointSize)) {
    RewriteDialogFont(copy, size + kTemplateSlack, size, reinterpret_cast<const char16_t*>(face), pointSize);
  }
  GlobalUnlock(block);
  return block;
}
