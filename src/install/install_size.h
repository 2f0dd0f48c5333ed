#pragma once
#include <stdint.h>

// The uninstall entry's EstimatedSize: the total installed bytes in whole KiB, rounded down.
inline uint32_t EstimatedSizeKiB(uint32_t totalInstalledBytes) { return totalInstalledBytes >> 10; }
