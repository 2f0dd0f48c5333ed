#pragma once
// The product's version, and the names that carry it, as the tests expect them: the one place in
// the tests that takes the version from the product's identity, so that a new version changes no
// test but the identity test, which states the version itself. Around the version the words are
// the tests' own, as in expected_texts.h: the product's name, the maker's word, the product code.
#include "identity/product_identity.h"

namespace expected {

// "Ver." and the number; the number alone; its three parts.
inline constexpr wchar_t kVersionLabel[] = QUILLON_VERSION_LABEL;
inline constexpr wchar_t kVersionNumber[] = QUILLON_VERSION_NUMBER;
inline constexpr unsigned kVersionMajor = QUILLON_VERSION_MAJOR;
inline constexpr unsigned kVersionMinor = QUILLON_VERSION_MINOR;
inline constexpr unsigned kVersionPatch = QUILLON_VERSION_PATCH;

// The title the programs show and register, the product's name and the version label; and a title
// in Japanese, as a setup program in Japanese may register one.
inline constexpr wchar_t kProductTitle[] = L"Lockmere " QUILLON_VERSION_LABEL;
inline constexpr wchar_t kJapaneseTitle[] = L"\u30ed\u30c3\u30af\u30e1\u30a2 " QUILLON_VERSION_LABEL;

// The install folder below <Program Files>\VELTO: the product code, "_" and the version label.
inline constexpr wchar_t kInstallFolderName[] = L"Quillon_" QUILLON_VERSION_LABEL;

// The uninstall entry: its key's name, the code its command hands to the uninstaller, its key
// below HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kUninstallKeyName[] = L"VELTO_Quillon" QUILLON_VERSION_LABEL;
inline constexpr wchar_t kUninstallCode[] = L"Quillon" QUILLON_VERSION_LABEL;
inline constexpr wchar_t kUninstallKeyPath[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO_Quillon" QUILLON_VERSION_LABEL;

// The mutex both programs hold while they install or remove.
inline constexpr wchar_t kInstallationMutex[] = L"Global\\VELTO_Quillon" QUILLON_VERSION_LABEL L".Installation";

}  // namespace expected
