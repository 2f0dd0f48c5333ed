#include "files/pending_list.h"

#include <cstring>

namespace {

// Characters before the first NUL within limit; limit when there is none.
size_t LengthWithin(const char16_t* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  return length;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameFolded(const char16_t* a, const char16_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A folder's length without its closing separators (a drive's root keeps its own).
size_t TrimmedFolder(const char16_t* folder, size_t length) {
  while (length > 1 && folder[length - 1] == u'\\' && folder[length - 2] != u':') --length;
  return length;
}

// Whether the path is, or lies in, a folder of the temporary folder that is one of our run
// folders: by its name, and, while it is there, by its mark.
bool InRunFolder(const OurRestartPlaces& places, const char16_t* path, size_t length) {
  if (!places.tempFolder) return false;
  const size_t temp = TrimmedFolder(places.tempFolder, places.tempLength);
  if (temp == 0 || !PendingPathWithin(path, length, places.tempFolder, temp)) return false;
  // Past the temporary folder and the separator after it (a drive's root has its own).
  const size_t start = places.tempFolder[temp - 1] == u'\\' ? temp : temp + 1;
  if (length <= start) return false;
  const char16_t* name = path + start;
  size_t nameEnd = 0;
  while (start + nameEnd < length && name[nameEnd] != u'\\') ++nameEnd;
  bool named = false;
  for (size_t i = 0; i < places.stemCount && !named; ++i) {
    named = PendingRunFolderName(name, nameEnd, places.stems[i], places.stemLengths[i]);
  }
  if (!named) return false;
  const size_t folder = start + nameEnd;
  return !places.exists(places.context, path, folder) || places.marked(places.context, path, folder);
}

// Whether the path is the install folder or lies in it, or is the vendor folder itself.
bool InProductFolders(const OurRestartPlaces& places, const char16_t* path, size_t length) {
  const size_t vendor = places.vendorFolder ? TrimmedFolder(places.vendorFolder, places.vendorLength) : 0;
  return PendingPathWithin(path, length, places.installFolder, places.installLength) ||
         (vendor != 0 && length == vendor && SameFolded(path, places.vendorFolder, vendor));
}

}  // namespace

size_t FilterPendingList(char16_t* list, size_t length, KeepPendingOperation keep, void* context, size_t* removed) {
  *removed = 0;
  size_t read = 0;
  size_t write = 0;
  while (read < length && list[read] != u'\0') {
    const size_t source = read;
    const size_t sourceLength = LengthWithin(list + source, length - source);
    const size_t target = source + sourceLength + 1;
    if (target >= length) break;  // a source cut short, or without its target: left as it is
    const size_t targetLength = LengthWithin(list + target, length - target);
    const size_t end = target + targetLength + 1;
    if (end > length) break;  // a target cut short
    const PendingOperation operation = {list + source, sourceLength, list + target, targetLength};
    if (keep(context, operation)) {
      // Only ever towards the front, over pairs already taken out.
      if (write != source) memmove(list + write, list + source, (end - source) * sizeof(char16_t));
      write += end - source;
    } else {
      ++*removed;
    }
    read = end;
  }
  if (*removed == 0) return length;
  const size_t rest = length - read;
  if (write != read) memmove(list + write, list + read, rest * sizeof(char16_t));
  bool onlyNuls = write == 0;
  for (size_t i = 0; onlyNuls && i < rest; ++i) onlyNuls = list[i] == u'\0';
  return onlyNuls ? 0 : write + rest;
}

const char16_t* PendingPathOf(const char16_t* name, size_t length, size_t* pathLength) {
  if (length > 0 && name[0] == u'!') {
    ++name;
    --length;
  }
  static const char16_t kNtPrefix[] = u"\\??\\";
  const size_t prefix = sizeof kNtPrefix / sizeof kNtPrefix[0] - 1;
  if (length >= prefix && memcmp(name, kNtPrefix, prefix * sizeof(char16_t)) == 0) {
    name += prefix;
    length -= prefix;
  }
  *pathLength = length;
  return name;
}

bool PendingPathWithin(const char16_t* path, size_t pathLength, const char16_t* folder, size_t folderLength) {
  if (!folder) return false;
  folderLength = TrimmedFolder(folder, folderLength);
  if (folderLength == 0 || pathLength < folderLength || !SameFolded(path, folder, folderLength)) return false;
  return pathLength == folderLength || path[folderLength] == u'\\' || folder[folderLength - 1] == u'\\';
}

bool PendingRunFolderName(const char16_t* name, size_t length, const char16_t* stem, size_t stemLength) {
  if (stemLength == 0 || length < stemLength || !SameFolded(name, stem, stemLength)) return false;
  if (length == stemLength) return true;
  if (length != stemLength + 9 || name[stemLength] != u'.') return false;
  for (size_t i = stemLength + 1; i < length; ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

bool OurOperationIsMoot(const OurRestartPlaces& places, const PendingOperation& operation) {
  size_t length = 0;
  const char16_t* path = PendingPathOf(operation.source, operation.sourceLength, &length);
  if (length == 0) return false;
  const bool ours = InProductFolders(places, path, length) || InRunFolder(places, path, length);
  return ours && !places.exists(places.context, path, length);
}

bool DeletesInProductFolders(const OurRestartPlaces& places, const PendingOperation& operation) {
  size_t length = 0;
  const char16_t* path = PendingPathOf(operation.source, operation.sourceLength, &length);
  return operation.targetLength == 0 && length != 0 && InProductFolders(places, path, length);
}
