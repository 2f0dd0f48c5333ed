#pragma once
// The staged licence document shown on the licence page.
#include <windows.h>

#include "payload/staging.h"

// The licence document staged in staging put into IDC_LICENSE_TEXT; the control stays empty when
// the file is missing, unreadable or larger than kLicenseMaxBytes.
void LoadLicenseText(HWND window, const StagingFolder& staging);
constexpr long kLicenseMaxBytes = 16L * 1024 * 1024;
