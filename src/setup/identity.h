#pragma once
// The product's fixed identity and the loaders of its localised texts.
#include <windows.h>

constexpr size_t kProductTitleCapacity = 64;
// product name + " " + version label, composed once at start-up; never written afterwards.
extern wchar_t g_ProductTitle[kProductTitleCapacity];

// The version label is the one stored text of the version; the version number is its tail.
extern const wchar_t kVersionLabel[];  // "Ver.5.1.0"
const wchar_t* VersionNumber();        // "5.1.0": the label without its leading "Ver."
extern const wchar_t kVendorWord[];    // "VELTO"
extern const wchar_t kCompanyName[];   // "VELTO INC."
extern const wchar_t kProductCode[];   // "Quillon"
extern const wchar_t kMakerWebAddress[];

// Each loader returns its own static buffer, valid until its next call.
const wchar_t* LoadResString(UINT id);  // empty text (after a warning box) when the load fails
const wchar_t* LoadProductName();       // string 120; keeps its previous text when the load fails
const wchar_t* GetVersionLabel();

// product name + " " + version label into dst; false when it did not fit (dst then holds a prefix).
bool ComposeProductTitle(wchar_t* dst, size_t capacity);
