#pragma once
// The platform's list of operations for the next restart as text: a REG_MULTI_SZ value of pairs,
// each a source and then a target (empty for a deletion, "!" in front for a rename that replaces),
// every name written "\??\<path>". Taken apart, filtered and judged here without the platform, so
// that it builds and is tested natively; files/restart_operations.h reads and writes the value.
#include <cstddef>

// One operation as the list holds it; each name without its NUL, as written.
struct PendingOperation {
  const char16_t* source;
  size_t sourceLength;
  const char16_t* target;
  size_t targetLength;
};

// Whether an operation stays in the list.
using KeepPendingOperation = bool (*)(void* context, const PendingOperation& operation);

// The list of length characters filtered in place: every whole pair that keep refuses is taken
// out, and the pairs that stay keep their characters and their order; whatever follows the last
// whole pair (the list's closing NUL, or another program's pair cut short) stays as it was. The
// list's new length, 0 when nothing but NULs is left (the value is then deleted, not written
// empty); *removed says how many pairs went (0: the list is untouched).
size_t FilterPendingList(char16_t* list, size_t length, KeepPendingOperation keep, void* context, size_t* removed);

// The path a name of the list stands for: without its "\??\" (and a target's "!" before it).
// *pathLength its length.
const char16_t* PendingPathOf(const char16_t* name, size_t length, size_t* pathLength);

// Whether path is folder itself or lies below it. Letters of ASCII match in either case; any
// other character only itself, so that a path in doubt counts as another (its operation stays).
bool PendingPathWithin(const char16_t* path, size_t pathLength, const char16_t* folder, size_t folderLength);

// Whether name is a run folder name of stem: stem itself, or stem, "." and eight hex digits
// (any case), as our programs name the folders they make in the temporary folder.
bool PendingRunFolderName(const char16_t* name, size_t length, const char16_t* stem, size_t stemLength);

// Where our runs put what they leave for the restart, and how the machine answers about a path
// (each asked with a path that is not NUL-terminated).
struct OurRestartPlaces {
  const char16_t* installFolder;  // the product's files: anything within it
  size_t installLength;
  const char16_t* vendorFolder;   // the folder above it, itself only: a removal schedules it
  size_t vendorLength;
  const char16_t* tempFolder;     // the run folders: its folders named as our runs name theirs
  size_t tempLength;              // (with or without its closing separator)
  const char16_t* const* stems;   // the programs' stems, which those names start with
  const size_t* stemLengths;
  size_t stemCount;
  bool (*exists)(void* context, const char16_t* path, size_t length);
  // A run folder that is still there is ours only with our run mark in it.
  bool (*marked)(void* context, const char16_t* folder, size_t length);
  void* context;
};

// Whether an operation is ours and moot: its source lies in one of our places and is gone, so
// that what a later run did already (the folder removed, the new file taken over) left it
// nothing to do. Another program's operation is never moot here, nor one of ours whose source is
// still there.
bool OurOperationIsMoot(const OurRestartPlaces& places, const PendingOperation& operation);

// Whether an operation deletes something of the product's folders at the restart: its target is
// empty and its source is the install folder or lies in it, or is the vendor folder itself. An
// installation that succeeded takes those back, since the tree it put there must stand after the
// restart; the places' temporary folder and callbacks are not asked.
bool DeletesInProductFolders(const OurRestartPlaces& places, const PendingOperation& operation);
