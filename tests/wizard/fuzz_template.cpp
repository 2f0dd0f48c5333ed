// libFuzzer target of the template font rewrite. Input: one byte of face length (0..40), one
// byte of slack (0..255), two bytes of point size, then the template. The block is exactly
// template + slack bytes on the heap, so AddressSanitizer reports any access outside it.
// After an accepted rewrite, a template whose records parsed before parses to the same records
// after, with the new face and point size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "template_parse.h"
#include "wizard/template_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t faceLength = data[0] % 41;
  const size_t slack = data[1];
  const uint16_t pointSize = static_cast<uint16_t>(data[2] | (data[3] << 8));
  const uint8_t* tmpl = data + 4;
  const size_t tmplSize = size - 4;

  std::u16string face;
  for (size_t i = 0; i < faceLength; ++i) face.push_back(static_cast<char16_t>(0x41 + (i * 7 + data[1]) % 0x3000));

  // Exactly sized heap copies: the face too, so that reading past its NUL is caught.
  char16_t* faceCopy = static_cast<char16_t*>(std::malloc((faceLength + 1) * sizeof(char16_t)));
  std::memcpy(faceCopy, face.c_str(), (faceLength + 1) * sizeof(char16_t));
  const size_t capacity = tmplSize + slack;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
  if (tmplSize) std::memcpy(block, tmpl, tmplSize);
  std::memset(block + tmplSize, 0, slack);

  uint8_t* field = FindFontSizeField(block, tmplSize);
  if (field && (field < block || field > block + tmplSize)) __builtin_trap();

  TplDialog before;
  const bool parsedBefore = ParseTemplate(tmpl, tmplSize, &before);
  const int rewritten = RewriteDialogFont(block, capacity, tmplSize, faceCopy, pointSize);
  if (!rewritten) {
    if (tmplSize && std::memcmp(block, tmpl, tmplSize) != 0) __builtin_trap();  // a refusal changes nothing
  } else {
    if (faceLength > kMaxFaceLength || !before.hasFont) __builtin_trap();
    if (parsedBefore) {
      TplDialog after;
      if (!ParseTemplate(block, capacity, &after)) __builtin_trap();
      if (after.face != face || after.pointSize != pointSize || after.weight != before.weight ||
          after.italic != before.italic || after.charset != before.charset ||
          after.controls.size() != before.controls.size())
        __builtin_trap();
      for (size_t i = 0; i < after.controls.size(); ++i) {
        if (!SameControl(after.controls[i], before.controls[i])) __builtin_trap();
      }
    }
  }
  std::free(block);
  std::free(faceCopy);
  return 0;
}
