#include "messages.h"

#include "base/bounded.h"
#include "interface_languages.h"
#include "log/install_log.h"
#include "uninst_resource.h"

namespace {

// The languages the string table is stored in (res/languages.list).
#define QUILLON_LANGUAGE_ID(id, tag, locale, folder) static_cast<LANGID>(id),
const LANGID kLanguages[] = {QUILLON_LANGUAGES(QUILLON_LANGUAGE_ID)};
#undef QUILLON_LANGUAGE_ID

}  // namespace

LANGID LanguageForUi(LANGID ui) {
  for (LANGID language : kLanguages) {
    if (language == ui) return language;
  }
  // Another country's form of a language the table has takes that language's texts.
  for (LANGID language : kLanguages) {
    if (PRIMARYLANGID(language) == PRIMARYLANGID(ui)) return language;
  }
  return static_cast<LANGID>(QUILLON_FALLBACK_LANGUAGE);
}

LANGID UiLanguage() { return LanguageForUi(GetUserDefaultUILanguage()); }

// The string table is read in the chosen language directly: LoadStringW would follow the
// thread's language instead. A block of sixteen counted UTF-16 strings holds id at id % 16.
void LoadUiText(UINT id, wchar_t* text, size_t capacity) {
  text[0] = L'\0';
  // Block numbers start at 1: id 35 is in block 35 / 16 + 1 = 3, at index 35 % 16 = 3.
  HRSRC found = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), UiLanguage());
  if (!found) return;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const WCHAR* entry = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
  if (!entry) return;
  const WCHAR* end = entry + SizeofResource(nullptr, found) / sizeof(WCHAR);
  for (UINT index = 0; index < id % 16; ++index) {
    if (entry >= end) return;
    entry += 1 + *entry;
  }
  if (entry >= end || entry + 1 + *entry > end) return;
  // The count leaves out the NUL, so 511 characters fit a capacity of 512, while 512 leave the
  // text empty.
  if (*entry >= capacity) return;
  CopyMemory(text, entry + 1, *entry * sizeof(WCHAR));
  text[*entry] = L'\0';
}

void FormatUiText(UINT id, const wchar_t* title, wchar_t* text, size_t capacity) {
  wchar_t format[512];
  LoadUiText(id, format, 512);
  if (!BoundedFormat(text, capacity, format, title)) text[0] = L'\0';
}

namespace {
bool g_BoxesOff = false;
}  // namespace

void TurnOffUninstallBoxes() { g_BoxesOff = true; }

int ShowUninstallBox(const wchar_t* caption, const wchar_t* text, UINT type) {
  if (g_BoxesOff) return 0;
  return MessageBoxW(nullptr, text, caption, type | MB_SETFOREGROUND);
}

void AppendLogLocation(wchar_t* text, size_t capacity) {
  if (InstallLogPath()[0] == L'\0') return;
  wchar_t format[512];
  wchar_t location[kPathCapacity + 512];
  LoadUiText(IDS_LOG_LOCATION, format, 512);
  if (format[0] == L'\0' || !BoundedFormat(location, kPathCapacity + 512, format, InstallLogPath())) return;
  const size_t length = wcslen(text);
  // Whole or not at all: the box's own text is never cut for it.
  if (length + 2 + wcslen(location) >= capacity) return;
  BoundedAppend(text, capacity, L"\n\n");
  BoundedAppend(text, capacity, location);
}

void ShowUninstallError(UINT id, const wchar_t* title) {
  wchar_t text[1024 + kPathCapacity];
  FormatUiText(id, title, text, 1024);
  if (id != IDS_LOG_FAILED) AppendLogLocation(text, 1024 + kPathCapacity);
  ShowUninstallBox(title, text, MB_OK | MB_ICONERROR);
}
