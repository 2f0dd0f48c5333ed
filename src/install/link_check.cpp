#include "install/link_check.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "files/entry_open.h"
#include "files/held_tree.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where the first link was met.
struct LinkSearch {
  wchar_t* link;
  size_t capacity;
};

// One step down the way; false (the walk stops) at a link, named in the search. A part that
// cannot be opened, or is not there, is no link.
bool LookForLink(void* context, const TreeVisit& visit) {
  auto* search = static_cast<LinkSearch*>(context);
  EntryFound found = EntryFound::kAbsent;
  if (visit.entry == TreeEntry::kComponentFolder) {
    if (!visit.looked || visit.found != EntryFound::kLink) return true;
  } else {
    HANDLE opened = INVALID_HANDLE_VALUE;
    Failure failure;
    if (!OpenEntry(*visit.folder, visit.name, EntryKind::kEither, 0, kShareAll, &opened, &found, &failure)) return true;
    if (found == EntryFound::kPlain) CloseHandle(opened);
    if (found != EntryFound::kLink) return true;
  }
  if (!visit.path || !BoundedCopy(search->link, search->capacity, visit.path)) {
    BoundedCopy(search->link, search->capacity, visit.name);
  }
  return false;
}

}  // namespace

bool FindLinkInInstallPath(const wchar_t* installFolder, wchar_t* link, size_t capacity) {
  link[0] = L'\0';
  HeldTree tree;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  bool met = false;
  if (HoldInstalledTree(installFolder, kShareAll, &tree, &found, &failure)) {
    if (found == EntryFound::kLink) {
      // Program Files itself is named as it is, cut or not; a folder below it by its name alone
      // when its path does not fit.
      met = true;
      const bool atTop = tree.top.handle == INVALID_HANDLE_VALUE;
      if (!BoundedCopy(link, capacity, failure.path) && !atTop) {
        BoundedCopy(link, capacity, PathFindFileNameW(failure.path));
      }
    } else if (found == EntryFound::kPlain) {
      LinkSearch search = {link, capacity};
      met = !WalkInstalledTree(&tree, LookForLink, &search);
    }
  }
  ReleaseInstalledTree(&tree);
  return met;
}
