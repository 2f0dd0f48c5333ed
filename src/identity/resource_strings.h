#pragma once
// The product's fixed identity and the loaders of its localised texts.
#include <windows.h>

#include "identity/product_identity.h"

constexpr size_t kProductTitleCapacity = 64;
// product name + " " + version label, composed once at start-up; never written afterwards.
extern wchar_t g_ProductTitle[kProductTitleCapacity];

// Whether a failed load shows its warning box; set once at start-up, before the first load.
void ShowStringLoadWarnings(bool shown);

const wchar_t* VersionNumber();  // "5.1.0": the version label without its leading "Ver."

// Each loader returns its own static buffer, valid until its next call.
const wchar_t* LoadResString(UINT id);  // empty text (after a warning box) when the load fails
const wchar_t* LoadProductName();       // string 120; keeps its previous text when the load fails
const wchar_t* GetVersionLabel();

// product name + " " + version label into dst; false when it did not fit (dst then holds a prefix).
bool ComposeProductTitle(wchar_t* dst, size_t capacity);
