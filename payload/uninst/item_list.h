#pragma once
// Names collected for a message box, one per line. The text is bounded; what does not fit is
// counted and ends the text with "...", so the box never grows past the screen.
#include <windows.h>

#include "setup/bounded.h"

struct ItemList {
  wchar_t text[2048] = L"";
  int count = 0;
  bool cut = false;
};

inline void AddItem(ItemList* list, const wchar_t* item) {
  ++list->count;
  if (list->cut) return;
  wchar_t line[1100];
  if (!BoundedFormat(line, 1100, L"\n%s", item) || !BoundedAppend(list->text, line)) {
    list->cut = true;
    // Room for the mark is kept: the list ends well before the buffer does.
    size_t keep = sizeof list->text / sizeof list->text[0] - 8;
    if (lstrlenW(list->text) > static_cast<int>(keep)) list->text[keep] = L'\0';
    BoundedAppend(list->text, L"\n...");
  }
}
