// Locating and rewriting a dialog template's font block (extended and plain forms).
#include "wizard/template_font.h"

#include <cstring>

namespace {

constexpr size_t kExtendedHeader = 26;
constexpr size_t kPlainHeader = 18;

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(Read16(p)) | (static_cast<uint32_t>(Read16(p + 2)) << 16);
}

void Write16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool IsExtended(const uint8_t* tmpl, size_t size) { return size >= 4 && Read16(tmpl + 2) == 0xFFFF; }

// Offset just past the NUL of the UTF-16 string at offset, or 0 when it runs past size.
size_t SkipString(const uint8_t* tmpl, size_t size, size_t offset) {
  for (; offset + 2 <= size; offset += 2) {
    if (Read16(tmpl + offset) == 0) return offset + 2;
  }
  return 0;
}

// Offset past a menu or class field: an ordinal (0xFFFF and 16 bits) or a string.
size_t SkipNameOrOrdinal(const uint8_t* tmpl, size_t size, size_t offset) {
  if (offset + 2 > size) return 0;
  if (Read16(tmpl + offset) == 0xFFFF) return offset + 4 <= size ? offset + 4 : 0;
  return SkipString(tmpl, size, offset);
}

// Offset of the point-size field, or 0 when the template is too short to hold its header.
size_t FontSizeOffset(const uint8_t* tmpl, size_t size) {
  size_t offset = IsExtended(tmpl, size) ? kExtendedHeader : kPlainHeader;
  if (offset > size) return 0;
  offset = SkipNameOrOrdinal(tmpl, size, offset);  // menu
  if (offset) offset = SkipNameOrOrdinal(tmpl, size, offset);  // window class
  if (offset) offset = SkipString(tmpl, size, offset);  // title
  return offset;
}

size_t RoundUp4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

}  // namespace

const uint8_t* FindFontSizeField(const uint8_t* tmpl, size_t size) {
  size_t offset = FontSizeOffset(tmpl, size);
  return offset ? tmpl + offset : nullptr;
}

uint8_t* FindFontSizeField(uint8_t* tmpl, size_t size) {
  size_t offset = FontSizeOffset(tmpl, size);
  return offset ? tmpl + offset : nullptr;
}

int RewriteDialogFont(uint8_t* block, size_t capacity, size_t size, const char16_t* face,
                      uint16_t pointSize) {
  if (size > capacity) return 0;
  const bool extended = IsExtended(block, size);
  const size_t styleOffset = extended ? 12 : 0;
  if (size < (extended ? kExtendedHeader : kPlainHeader)) return 0;
  // Without a font block the slack could not hold one (records may need 72 bytes more): the
  // template stays as authored.
  if (!(Read32(block + styleOffset) & kDsSetFont)) return 0;
  const size_t attributes = extended ? 6 : 2;

  size_t faceLength = 0;
  while (faceLength <= kMaxFaceLength && face[faceLength]) ++faceLength;
  if (faceLength > kMaxFaceLength) return 0;  // the template keeps its own font

  const size_t pb = FontSizeOffset(block, size);
  if (!pb || pb + attributes > size) return 0;
  const size_t oldFaceEnd = SkipString(block, size, pb + attributes);
  if (!oldFaceEnd) return 0;
  const size_t oldSize = oldFaceEnd - pb;
  const size_t newSize = attributes + 2 * (faceLength + 1);
  const size_t oldRecords = RoundUp4(pb + oldSize);
  const size_t newRecords = RoundUp4(pb + newSize);
  const uint16_t controls = Read16(block + (extended ? 16 : 8));

  // Every bound is checked before the first byte is written, so a refusal leaves the block as
  // it was.
  const bool move = newSize != oldSize && controls > 0;
  const size_t moved = move && oldRecords <= size ? size - oldRecords : 0;
  if (move && oldRecords > size) return 0;
  if (move && newRecords + moved > capacity) return 0;
  if (pb + newSize > capacity) return 0;

  // The records move first: a longer face overwrites bytes they occupied.
  if (moved) std::memmove(block + newRecords, block + oldRecords, moved);
  Write16(block + pb, pointSize);
  for (size_t i = 0; i <= faceLength; ++i) {
    Write16(block + pb + attributes + 2 * i, static_cast<uint16_t>(i < faceLength ? face[i] : 0));
  }
  return 1;
}

int32_t RoundedMulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  int64_t result = product >= 0 ? (product + divisor / 2) / divisor : (product - divisor / 2) / divisor;
  if (result > 2147483647 || result < -2147483647) return -1;
  return static_cast<int32_t>(result);
}

uint16_t MessageFontPointSize(int32_t lfHeight, int32_t pixelsPerInch) {
  // The sign of a LOGFONT height only says cell or character height; the magnitude is taken.
  // The most negative height has no 32-bit magnitude: the largest one stands in for it.
  int32_t magnitude = lfHeight < 0 ? (lfHeight == INT32_MIN ? INT32_MAX : -lfHeight) : lfHeight;
  return static_cast<uint16_t>(RoundedMulDiv(magnitude, 72, pixelsPerInch));
}
