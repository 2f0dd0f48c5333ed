#pragma once
// The product's files, in the order every loop over them runs: staging, removal, installation.
// Row 0 is the main application and the last row the uninstaller; other steps rely on both.
// The rows come from payload/payload.list, through the header the build writes from it.
#include "payload_list.h"

struct PayloadEntry {
  const wchar_t* resourceName;  // "MODULE" resource; names match without regard to case
  const wchar_t* fileName;      // name on disk, in the staging and the install folder
};

constexpr int kPayloadCount = QUILLON_PAYLOAD_COUNT;
// kPayloadCount rows followed by an end marker whose names are null.
extern const PayloadEntry g_PayloadTable[kPayloadCount + 1];
