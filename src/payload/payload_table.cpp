#include "payload/payload_table.h"

#define QUILLON_PAYLOAD_ENTRY(resourceName, fileName, variants, role) \
  {resourceName, fileName, static_cast<PayloadRole>(role)},
const PayloadEntry g_PayloadTable[] = {QUILLON_PAYLOAD_ROWS(QUILLON_PAYLOAD_ENTRY){nullptr, nullptr, kRoleNone}};
#undef QUILLON_PAYLOAD_ENTRY

static_assert(sizeof g_PayloadTable / sizeof g_PayloadTable[0] == kPayloadCount + 1,
              "the payload count is the number of rows");

// The configure step refuses a list without each role on exactly one row; the program relies on
// that as well.
namespace {
#define QUILLON_ROW_ROLE(resourceName, fileName, variants, role) role,
constexpr int kRowRoles[] = {QUILLON_PAYLOAD_ROWS(QUILLON_ROW_ROLE)};
#undef QUILLON_ROW_ROLE
constexpr int RowsWithRole(int role) {
  int rows = 0;
  for (int rowRole : kRowRoles) rows += rowRole == role ? 1 : 0;
  return rows;
}
static_assert(RowsWithRole(kRoleApplication) == 1, "exactly one row is the main application");
static_assert(RowsWithRole(kRoleUninstaller) == 1, "exactly one row is the uninstaller");
}  // namespace
