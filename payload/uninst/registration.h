#pragma once
// The product's entry in the platform's list of installed programs.
//
// Only keys directly below the fixed Uninstall path are ever opened or deleted, and only under
// a key name that arguments.h has accepted.
#include <windows.h>

#include "arguments.h"
#include "base/path_capacity.h"

struct Registration {
  wchar_t installFolder[kLongPathCapacity];  // InstallLocation
  wchar_t displayName[64];                 // DisplayName
};

// The request's entry, checked for everything the removal relies on: the product's own key name
// and code, the title the entry was registered with, and, as InstallLocation, the product's
// install folder of this machine, which installFolder is then set to. Each role checks it where
// it acts: a caller can hand over any arguments.
bool VerifyRegistration(const UninstallRequest& request, Registration* registration);

// What VerifyRegistration found, for the first process to say why it refuses: a command that is
// not the registered one (another key name or code, another title) or an entry that does not
// register the product's folder (none, or another InstallLocation).
enum class RegistrationCheck { kTrusted, kNotTheProductsKey, kNotTheRegisteredTitle, kNotTheProductsFolder };
RegistrationCheck CheckRegistration(const UninstallRequest& request, Registration* registration);

// Reads the entry of keyName. False when the key or one of the two values is missing, is not
// a string or does not fit.
bool ReadRegistration(const wchar_t* keyName, Registration* registration);

// Deletes the entry of keyName. ERROR_SUCCESS, also when there is none; otherwise the error.
LONG DeleteRegistration(const wchar_t* keyName);

// HKEY_LOCAL_MACHINE\<path of the entry>, to name it to the user.
bool DescribeRegistration(const wchar_t* keyName, wchar_t* text, size_t capacity);

// True when both name the same folder (case, short names and a trailing separator aside).
bool SameFolder(const wchar_t* a, const wchar_t* b);
