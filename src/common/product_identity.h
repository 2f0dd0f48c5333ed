#pragma once
// The product's fixed identity: the one place where its names are written. The setup program,
// the uninstall entry and the uninstaller all take them from here. Only the product name is
// localised; it is a string resource of each program.
#include <wchar.h>

#define QUILLON_VENDOR_WORD L"VELTO"
#define QUILLON_PRODUCT_CODE L"Quillon"
#define QUILLON_VERSION_LABEL L"Ver.5.1.0"

inline constexpr wchar_t kVendorWord[] = QUILLON_VENDOR_WORD;
inline constexpr wchar_t kProductCode[] = QUILLON_PRODUCT_CODE;
// The one stored text of the version; the version number is its tail after "Ver.".
inline constexpr wchar_t kVersionLabel[] = QUILLON_VERSION_LABEL;
inline constexpr size_t kVersionPrefixLength = 4;  // "Ver."
inline constexpr wchar_t kCompanyName[] = L"VELTO INC.";
inline constexpr wchar_t kMakerWebAddress[] = L"https://www.velto.example/";

// The setup program's file name without ".exe", as it is published: the name of its staging
// folders, which any later run looks for.
inline constexpr wchar_t kSetupProgramStem[] = L"Quillon_Setup";

// "Quillon_Ver.5.1.0": the install folder, below <Program Files>\VELTO.
inline constexpr wchar_t kInstallFolderName[] = QUILLON_PRODUCT_CODE L"_" QUILLON_VERSION_LABEL;

// The uninstall entry: the key "VELTO_QuillonVer.5.1.0" below kUninstallRoot, and the code
// "QuillonVer.5.1.0" that its command hands to the uninstaller; the key name is "VELTO_" followed
// by the code.
#define QUILLON_UNINSTALL_ROOT L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define QUILLON_UNINSTALL_KEY_NAME QUILLON_VENDOR_WORD L"_" QUILLON_PRODUCT_CODE QUILLON_VERSION_LABEL
inline constexpr wchar_t kUninstallRoot[] = QUILLON_UNINSTALL_ROOT;
inline constexpr wchar_t kUninstallKeyPrefix[] = QUILLON_VENDOR_WORD L"_";
inline constexpr wchar_t kUninstallCode[] = QUILLON_PRODUCT_CODE QUILLON_VERSION_LABEL;
inline constexpr wchar_t kUninstallKeyName[] = QUILLON_UNINSTALL_KEY_NAME;
inline constexpr wchar_t kUninstallKeyPath[] = QUILLON_UNINSTALL_ROOT L"\\" QUILLON_UNINSTALL_KEY_NAME;
