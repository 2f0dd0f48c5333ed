#include "payload/payload_table.h"

#define QUILLON_PAYLOAD_ENTRY(resourceName, fileName, variants) {resourceName, fileName},
const PayloadEntry g_PayloadTable[] = {QUILLON_PAYLOAD_ROWS(QUILLON_PAYLOAD_ENTRY){nullptr, nullptr}};
#undef QUILLON_PAYLOAD_ENTRY

static_assert(sizeof g_PayloadTable / sizeof g_PayloadTable[0] == kPayloadCount + 1,
              "the payload count is the number of rows");
