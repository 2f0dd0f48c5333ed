#pragma once
// The product's installed tree (identity/installed_tree.h) held from Program Files down, and the
// one walk over it that the setup program's link check and the uninstaller's removal both take.
// Every folder is entered through the held handle of the one above it (files/entry_open.h), so
// that none of them can be a link or become one while the walk is in it.
#include <windows.h>

#include "base/failure.h"
#include "files/entry_open.h"
#include "payload_list.h"

// How many component folders the layout list has (identity/installed_tree.h names them; counted
// here from the list itself, so that this header can go where those names would clash).
#define QUILLON_HELD_TREE_FOLDER(folder) +1
inline constexpr size_t kHeldTreeFolders = 0 QUILLON_LAYOUT_FOLDERS(QUILLON_HELD_TREE_FOLDER);
#undef QUILLON_HELD_TREE_FOLDER

struct HeldTree {
  HeldFolder top;                          // the folder above the vendor folder: Program Files
  HeldFolder vendor;                       // the vendor folder
  HeldFolder root;                         // the install folder
  const wchar_t* vendorName = L"";         // the vendor folder's name in top (in vendor.path)
  const wchar_t* installName = L"";        // the install folder's name in the vendor folder (in root.path)
  HeldFolder folders[kHeldTreeFolders];  // the component folders, as the walk entered them
  bool entered[kHeldTreeFolders] = {};
  DWORD share = 0;                         // what every folder of the tree is held with
};

// Holds the three folders from the top down, each entered through the one above: installFolder
// split once into Program Files, the vendor folder and its own name. The folders share share.
// True with *found kPlain when all three are held; kLink or kAbsent when what stands at one of
// them is a link or nothing (those above stay held), with the failure naming it; false, with the
// failure, when one cannot be held or the path cannot be split.
bool HoldInstalledTree(const wchar_t* installFolder, DWORD share, HeldTree* tree, EntryFound* found,
                       Failure* failure);

// Lets every folder of the tree go that is still held.
void ReleaseInstalledTree(HeldTree* tree);

// The held folder that holds component folder number folder: another component folder or the
// install folder.
HeldFolder* FolderAbove(HeldTree* tree, size_t folder);

enum class TreeEntry {
  kRootFile,         // a name of the install folder's root
  kComponentFolder,  // a component folder, entered by the walk when it is a plain folder
  kComponentFile,    // a copy in a component folder that was entered
};

// One entry of the tree as the walk meets it.
struct TreeVisit {
  TreeEntry entry;
  const HeldFolder* folder;  // the held folder that holds it
  const wchar_t* name;       // its name there
  const wchar_t* path;       // <folder>\name; null when it does not fit
  // A component folder only: whether it could be looked at, what stands there (kPlain: it is held
  // in the tree now), and, unless it is held, why not.
  bool looked;
  EntryFound found;
  const Failure* failure;
};

// Called for each entry in the walk's order; false ends the walk there.
using TreeVisitor = bool (*)(void* context, const TreeVisit& visit);

// The walk over a held tree: every root name, then every component folder (each entered through
// the one that holds it, once that one was entered), then the copies in the folders entered.
// False when a visitor ended it.
bool WalkInstalledTree(HeldTree* tree, TreeVisitor visitor, void* context);
