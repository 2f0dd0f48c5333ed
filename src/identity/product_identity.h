#pragma once
// The product's fixed identity: the one place where its names are written. The setup program,
// the uninstall entry and the uninstaller all take them from here. Only the product name is
// localised; it is a string resource of each program. Both programs' resource scripts include
// this file for their version resources: what they read is written as plain macros, the rest is
// hidden from the resource compiler.
#define QUILLON_VENDOR_WORD L"VELTO"
#define QUILLON_PRODUCT_CODE L"Quillon"

// The version's numbers (QUILLON_VERSION_MAJOR, _MINOR, _PATCH and QUILLON_BUILD_NUMBER), which
// the build writes from project() in CMakeLists.txt, the one place where the version is written:
// they make the label ("Ver.5.1.0" for 5.1.0.26) and the version resources' four numbers.
#include "product_version.h"
#define QUILLON_TEXT_(x) #x
#define QUILLON_WIDE_(s) L##s
#define QUILLON_WIDE(s) QUILLON_WIDE_(s)
#define QUILLON_WIDE_TEXT(x) QUILLON_WIDE(QUILLON_TEXT_(x))
#define QUILLON_VERSION_NUMBER                                                                     \
  QUILLON_WIDE_TEXT(QUILLON_VERSION_MAJOR) L"." QUILLON_WIDE_TEXT(QUILLON_VERSION_MINOR) L"." \
      QUILLON_WIDE_TEXT(QUILLON_VERSION_PATCH)
#define QUILLON_VERSION_LABEL L"Ver." QUILLON_VERSION_NUMBER
#define QUILLON_FILE_VERSION QUILLON_VERSION_MAJOR, QUILLON_VERSION_MINOR, QUILLON_VERSION_PATCH, QUILLON_BUILD_NUMBER
#define QUILLON_FILE_VERSION_TEXT QUILLON_VERSION_NUMBER L"." QUILLON_WIDE_TEXT(QUILLON_BUILD_NUMBER)

// The product and its maker as the version resources name them (the wizard's product name is a
// string resource of each language); the uninstall entry names the maker so too.
#define QUILLON_VERSION_PRODUCT_NAME L"Lockmere"
#define QUILLON_COMPANY_NAME L"VELTO INC."
#define QUILLON_COPYRIGHT L"Copyright (C) " QUILLON_COMPANY_NAME

#ifndef RC_INVOKED
#include <wchar.h>

inline constexpr wchar_t kVendorWord[] = QUILLON_VENDOR_WORD;
inline constexpr wchar_t kProductCode[] = QUILLON_PRODUCT_CODE;
// The one stored text of the version; the version number is its tail after "Ver.".
inline constexpr wchar_t kVersionLabel[] = QUILLON_VERSION_LABEL;
inline constexpr size_t kVersionPrefixLength = 4;  // "Ver."
inline constexpr wchar_t kCompanyName[] = QUILLON_COMPANY_NAME;
inline constexpr wchar_t kMakerWebAddress[] = L"https://www.velto.example/";

// The setup program's file name without ".exe", as it is published: the name of its staging
// folders, which any later run looks for.
inline constexpr wchar_t kSetupProgramStem[] = L"Quillon_Setup";

// "Quillon_Ver.5.1.0": the install folder, below <Program Files>\VELTO.
inline constexpr wchar_t kInstallFolderName[] = QUILLON_PRODUCT_CODE L"_" QUILLON_VERSION_LABEL;

// The uninstall entry: the key "VELTO_QuillonVer.5.1.0" below kUninstallRoot, and the code
// "QuillonVer.5.1.0" that its command hands to the uninstaller; the key name is "VELTO_" followed
// by the code.
#define QUILLON_UNINSTALL_BELOW_SOFTWARE L"Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define QUILLON_UNINSTALL_ROOT L"SOFTWARE\\" QUILLON_UNINSTALL_BELOW_SOFTWARE
#define QUILLON_UNINSTALL_KEY_NAME QUILLON_VENDOR_WORD L"_" QUILLON_PRODUCT_CODE QUILLON_VERSION_LABEL
inline constexpr wchar_t kUninstallRoot[] = QUILLON_UNINSTALL_ROOT;
inline constexpr wchar_t kUninstallKeyPrefix[] = QUILLON_VENDOR_WORD L"_";
inline constexpr wchar_t kUninstallCode[] = QUILLON_PRODUCT_CODE QUILLON_VERSION_LABEL;
inline constexpr wchar_t kUninstallKeyName[] = QUILLON_UNINSTALL_KEY_NAME;
inline constexpr wchar_t kUninstallKeyPath[] = QUILLON_UNINSTALL_ROOT L"\\" QUILLON_UNINSTALL_KEY_NAME;
// The key below HKLM\SOFTWARE, or below HKLM\SOFTWARE\WOW6432Node where a 32-bit program's view of
// 64-bit Windows puts it.
inline constexpr wchar_t kUninstallKeyBelowSoftware[] = QUILLON_UNINSTALL_BELOW_SOFTWARE L"\\" QUILLON_UNINSTALL_KEY_NAME;
#endif  // RC_INVOKED
