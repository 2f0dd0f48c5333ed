#pragma once
// The uninstaller's texts, in the user's interface language (one of res/languages.list), and its
// message boxes.
#include <windows.h>

#include "base/path_capacity.h"

// The language of the table whose texts serve the interface language ui: ui itself, else the
// table's first language of the same primary language, else the table's fallback language.
LANGID LanguageForUi(LANGID ui);

// The language the texts are taken from: LanguageForUi of the user's interface language.
LANGID UiLanguage();

// String id of the string table in UiLanguage(); an empty text when it is missing or does not fit.
void LoadUiText(UINT id, wchar_t* text, size_t capacity);

// The text of id with the title put in for its %s.
void FormatUiText(UINT id, const wchar_t* title, wchar_t* text, size_t capacity);

// A box of the uninstaller; no owner, since the uninstaller has no window of its own. Nothing is
// shown (and 0 returned) once boxes are turned off for a quiet removal.
int ShowUninstallBox(const wchar_t* caption, const wchar_t* text, UINT type);
void TurnOffUninstallBoxes();

// Adds, below text, where this run's log is, when it has one and the line fits whole.
void AppendLogLocation(wchar_t* text, size_t capacity);

// The error box of text id (naming the run's log, but for the box that says it cannot be made), with the title put in and as its caption.
void ShowUninstallError(UINT id, const wchar_t* title);
