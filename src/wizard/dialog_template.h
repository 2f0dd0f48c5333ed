#pragma once
// The wizard's dialog template, copied into memory and adapted to the system message font.
#include <windows.h>

// Fixed, zero-filled block holding a copy of IDD_WIZARD with 64 bytes of slack; null when no
// block can be allocated. The caller frees it with GlobalFree.
HGLOBAL PrepareDialogTemplate(HINSTANCE instance);

// The system message font's face (128-character buffer) and point size; 1 on success, 0 otherwise.
int GetMessageFontFace(wchar_t* face, WORD* pointSize);
