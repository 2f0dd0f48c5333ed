// The payload table of a test copy of the setup program whose licence is staged under another
// name, so that the wizard finds no "license.rtf". Linked in place of the product's table.
#include <wchar.h>

#include "payload/payload_table.h"

namespace {

const wchar_t* Renamed(const wchar_t* fileName) {
  return _wcsicmp(fileName, L"License.rtf") == 0 ? L"License.txt" : fileName;
}

}  // namespace

#define QUILLON_RENAMED_ENTRY(resourceName, fileName, variants, role) \
  {resourceName, Renamed(fileName), static_cast<PayloadRole>(role)},
const PayloadEntry g_PayloadTable[] = {QUILLON_PAYLOAD_ROWS(QUILLON_RENAMED_ENTRY){nullptr, nullptr, kRoleNone}};
#undef QUILLON_RENAMED_ENTRY
