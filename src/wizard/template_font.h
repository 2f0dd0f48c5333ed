#pragma once
// The dialog template's font block: where it lies and how it is rewritten to another face and
// point size. Pure byte work over a buffer of known capacity, so it builds and is tested
// without the platform.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kDsSetFont = 0x40;
// A face name must fit a LOGFONTW face (31 characters and the NUL).
constexpr size_t kMaxFaceLength = 31;

// Address of the point-size field of the template of size bytes at tmpl: the first byte after
// its title, in the extended or the plain form. Null when the header, menu, class or title runs
// past size.
const uint8_t* FindFontSizeField(const uint8_t* tmpl, size_t size);
uint8_t* FindFontSizeField(uint8_t* tmpl, size_t size);

// Rewrites the font block of the template of size bytes at the start of block (capacity bytes
// in all) to face and pointSize, moving the control records when the block's length changes.
// Weight, italic and character set keep their values. Returns 1 when rewritten; 0, with the
// block untouched, when the template has no font block, the face has 32 or more characters,
// or the template is malformed or would not fit the capacity. Nothing is read or written
// outside the block.
int RewriteDialogFont(uint8_t* block, size_t capacity, size_t size, const char16_t* face,
                      uint16_t pointSize);

// MulDiv(a, b, c): a * b / c rounded to the nearest integer, halves away from zero; -1 when c is
// 0 or the result does not fit 32 bits.
int32_t RoundedMulDiv(int32_t a, int32_t b, int32_t c);

// The point size of a font of height lfHeight (either sign) at pixelsPerInch, cut to 16 bits.
uint16_t MessageFontPointSize(int32_t lfHeight, int32_t pixelsPerInch);
