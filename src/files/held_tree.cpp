#include "files/held_tree.h"

#include <shlwapi.h>

#include "base/bounded.h"
#include "identity/installed_tree.h"

static_assert(kHeldTreeFolders == kLayoutFolderCount, "one held folder for each component folder");

namespace {

constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

// installFolder as Program Files, the vendor folder and the install folder, each a real name.
bool SplitInstallFolder(const wchar_t* installFolder, HeldTree* tree) {
  if (!BoundedCopy(tree->root.path, installFolder) || !BoundedCopy(tree->vendor.path, installFolder) ||
      !PathRemoveFileSpecW(tree->vendor.path) || !BoundedCopy(tree->top.path, tree->vendor.path) ||
      !PathRemoveFileSpecW(tree->top.path)) {
    return false;
  }
  tree->installName = PathFindFileNameW(tree->root.path);
  tree->vendorName = PathFindFileNameW(tree->vendor.path);
  return tree->installName[0] != L'\0' && tree->vendorName[0] != L'\0' && tree->installName != tree->root.path &&
         tree->vendorName != tree->vendor.path;
}

// A component folder met on the walk, entered when it is a plain folder.
bool VisitFolder(HeldTree* tree, size_t i, TreeVisitor visitor, void* context) {
  HeldFolder* above = FolderAbove(tree, i);
  const wchar_t* leaf = LayoutLeafName(kLayoutFolders[i]);
  Failure failure;
  TreeVisit visit = {TreeEntry::kComponentFolder, above, leaf, nullptr, false, EntryFound::kAbsent, &failure};
  wchar_t path[kLongPathCapacity];
  if (!JoinPath(path, tree->root.path, kLayoutFolders[i])) {
    Fail(&failure, kLayoutFolders[i], ERROR_FILENAME_EXCED_RANGE);  // a path that does not fit is never used cut short
    return visitor(context, visit);
  }
  visit.path = path;
  visit.looked =
      HoldFolderIn(*above, leaf, kFolderAccess, tree->share, &tree->folders[i], &visit.found, &failure);
  tree->entered[i] = visit.looked && visit.found == EntryFound::kPlain;
  if (tree->entered[i]) visit.failure = nullptr;
  return visitor(context, visit);
}

bool VisitFile(const HeldFolder& folder, const wchar_t* name, TreeEntry entry, TreeVisitor visitor, void* context) {
  wchar_t path[kLongPathCapacity];
  const bool fits = JoinPath(path, folder.path, name);
  TreeVisit visit = {entry, &folder, name, fits ? path : nullptr, false, EntryFound::kAbsent, nullptr};
  return visitor(context, visit);
}

}  // namespace

bool HoldInstalledTree(const wchar_t* installFolder, DWORD share, HeldTree* tree, EntryFound* found,
                       Failure* failure) {
  tree->share = share;
  for (bool& entered : tree->entered) entered = false;
  // The names copied out first: each folder's path is made anew as it is held.
  wchar_t top[kLongPathCapacity];
  wchar_t vendorName[kLongPathCapacity];
  wchar_t installName[kLongPathCapacity];
  if (!SplitInstallFolder(installFolder, tree) || !BoundedCopy(top, tree->top.path) ||
      !BoundedCopy(vendorName, tree->vendorName) || !BoundedCopy(installName, tree->installName)) {
    return Fail(failure, installFolder, ERROR_INVALID_NAME);
  }
  const bool held = HoldFolderByPath(top, kFolderAccess, share, false, &tree->top, found, failure) &&
                    (*found != EntryFound::kPlain ||
                     (HoldFolderIn(tree->top, vendorName, kFolderAccess, share, &tree->vendor, found, failure) &&
                      (*found != EntryFound::kPlain ||
                       HoldFolderIn(tree->vendor, installName, kFolderAccess, share, &tree->root, found, failure))));
  tree->vendorName = PathFindFileNameW(tree->vendor.path);
  tree->installName = PathFindFileNameW(tree->root.path);
  return held;
}

void ReleaseInstalledTree(HeldTree* tree) {
  for (size_t i = kLayoutFolderCount; i-- > 0;) {
    ReleaseHeldFolder(&tree->folders[i], false);
    tree->entered[i] = false;
  }
  ReleaseHeldFolder(&tree->root, false);
  ReleaseHeldFolder(&tree->vendor, false);
  ReleaseHeldFolder(&tree->top, false);
}

HeldFolder* FolderAbove(HeldTree* tree, size_t folder) {
  const size_t parent = ParentLayoutFolderIndex(kLayoutFolders[folder]);
  return parent == kLayoutFolderCount ? &tree->root : &tree->folders[parent];
}

bool WalkInstalledTree(HeldTree* tree, TreeVisitor visitor, void* context) {
  for (const wchar_t* name : kRootNames) {
    if (!VisitFile(tree->root, name, TreeEntry::kRootFile, visitor, context)) return false;
  }
  // Each folder is entered only through its parent, held already.
  for (size_t i = 0; i < kLayoutFolderCount; ++i) {
    const size_t parent = ParentLayoutFolderIndex(kLayoutFolders[i]);
    if (parent != kLayoutFolderCount && !tree->entered[parent]) continue;
    if (!VisitFolder(tree, i, visitor, context)) return false;
  }
  for (const LayoutCopy& copy : kLayoutCopies) {
    const size_t folder = LayoutFolderIndex(copy.folder);
    if (folder == kLayoutFolderCount || !tree->entered[folder]) continue;
    if (!VisitFile(tree->folders[folder], copy.name, TreeEntry::kComponentFile, visitor, context)) return false;
  }
  return true;
}
