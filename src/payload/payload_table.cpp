#include "payload/payload_table.h"

#define QUILLON_PAYLOAD_ENTRY(resourceName, fileName, variants, role) \
  {resourceName, fileName, static_cast<PayloadRole>(role)},
const PayloadEntry g_PayloadTable[] = {QUILLON_PAYLOAD_ROWS(QUILLON_PAYLOAD_ENTRY){nullptr, nullptr, kRoleNone}};
#undef QUILLON_PAYLOAD_ENTRY

static_assert(sizeof g_PayloadTable / sizeof g_PayloadTable[0] == kPayloadCount + 1,
              "the payload count is the number of rows");
