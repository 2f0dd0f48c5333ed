// The staged licence document shown on the licence page.
#include "wizard/license_text.h"

#include <richedit.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>

#include "base/bounded.h"
#include "payload/staging.h"
#include "resource.h"

void LoadLicenseText(HWND window, const StagingFolder& staging) {
  wchar_t path[kPathCapacity];
  if (!JoinPath(path, staging.path, L"license.rtf")) return;

  // The size is trusted only from a successful query, and a file too large to be a licence is
  // treated as missing rather than allocated for.
  struct _stat status;
  if (_wstat(path, &status) != 0) return;
  if (status.st_size < 0 || status.st_size > kLicenseMaxBytes) return;
  const size_t size = static_cast<size_t>(status.st_size);

  FILE* file = nullptr;
  if (_wfopen_s(&file, path, L"rb") != 0 || !file) return;
  char* buffer = static_cast<char*>(malloc(size + 1));
  if (!buffer) {
    fclose(file);
    return;
  }
  // The zero byte goes after what was actually read: a short read leaves no stale bytes.
  const size_t got = fread(buffer, 1, size, file);
  buffer[got] = '\0';

  HWND text = GetDlgItem(window, IDC_LICENSE_TEXT);
  SetWindowTextW(text, L"");
  // The document is 8-bit RTF: EM_REPLACESEL on a wide rich edit window would read it as UTF-16,
  // so it replaces the selection through EM_SETTEXTEX with the ANSI code page (no undo).
  SETTEXTEX how{ST_SELECTION, CP_ACP};
  SendMessageW(text, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(buffer));
  SendMessageW(text, EM_SETSEL, 0, 0);

  free(buffer);
  fclose(file);
}
