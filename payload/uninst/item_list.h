#pragma once
// Names collected for a message box, one per line. The text is bounded: it holds whole names
// only, and once the next one would not fit it ends with "...", so the box never grows past
// the screen.
#include <windows.h>
#include <wchar.h>

#include "base/bounded.h"

struct ItemList {
  wchar_t text[2048] = L"";
  int count = 0;
  bool cut = false;
};

inline void AddItem(ItemList* list, const wchar_t* item) {
  ++list->count;
  if (list->cut) return;
  constexpr size_t kCapacity = sizeof list->text / sizeof list->text[0];
  constexpr size_t kMarkRoom = 5;  // "\n..." and its NUL, always kept free
  if (wcslen(list->text) + 1 + wcslen(item) + kMarkRoom <= kCapacity) {
    BoundedAppend(list->text, L"\n");
    BoundedAppend(list->text, item);
  } else {
    list->cut = true;
    BoundedAppend(list->text, L"\n...");
  }
}
