#pragma once
// Who this process runs as, from its own token.
#include <windows.h>

// True when the token's user is the local system account (S-1-5-18), as deployment engines run
// installers; false for any other account and when the token cannot be read.
bool TokenUserIsLocalSystem();

// "DOMAIN\name (S-1-...)" of the token's user, or just the SID when the name cannot be looked
// up; false when the token cannot be read or the text does not fit.
bool DescribeTokenUser(wchar_t* text, size_t capacity);

// True when this process's token is elevated (or UAC is off and the account is an administrator's).
bool TokenElevated();

// The same of another token (opened with TOKEN_QUERY); false when it cannot be read.
bool TokenElevated(HANDLE token);
