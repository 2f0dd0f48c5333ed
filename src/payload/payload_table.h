#pragma once
// The product's files, in the order every loop over them runs: staging, removal, installation.
// The rows come from payload/payload.list, through the header the build writes from it; two of
// them have a role that other steps rely on, and are found by it, wherever they stand.
#include "payload_list.h"

enum PayloadRole : int {
  kRoleNone = QUILLON_ROLE_NONE,
  kRoleApplication = QUILLON_ROLE_APPLICATION,  // the main application: the shortcuts start it
  kRoleUninstaller = QUILLON_ROLE_UNINSTALLER,  // the uninstaller: the uninstall entry starts it
};

struct PayloadEntry {
  const wchar_t* resourceName;  // "MODULE" resource; names match without regard to case
  const wchar_t* fileName;      // name on disk, in the staging and the install folder
  PayloadRole role;
};

constexpr int kPayloadCount = QUILLON_PAYLOAD_COUNT;
// The rows followed by an end marker whose names are null.
extern const PayloadEntry g_PayloadTable[];

// The file name of the row with that role; the build gives each role to exactly one row.
// Null for kRoleNone or a table without the role.
inline const wchar_t* PayloadFileOf(PayloadRole role) {
  if (role == kRoleNone) return nullptr;
  for (const PayloadEntry* row = g_PayloadTable; row->fileName; ++row) {
    if (row->role == role) return row->fileName;
  }
  return nullptr;
}
