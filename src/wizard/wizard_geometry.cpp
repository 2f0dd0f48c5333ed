/*
 * Placement and font arithmetic runs in 64 bits, and Saturate narrows the results to 32 bits only
 * on return.
 */
#include "wizard/wizard_geometry.h"

#include <limits>

namespace {

// 64-bit intermediates: the differences of two 32-bit coordinates cannot overflow there.
int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

LayoutRect CenterRectOver(const LayoutRect& window, const LayoutRect& reference,
                          const LayoutRect& desktop) {
  const int64_t width = int64_t{window.right} - window.left;
  const int64_t height = int64_t{window.bottom} - window.top;
  const int64_t refWidth = int64_t{reference.right} - reference.left;
  const int64_t refHeight = int64_t{reference.bottom} - reference.top;

  // C++ division truncates toward zero: -3 / 2 is -1.
  int64_t left = reference.left + (refWidth - width) / 2;
  int64_t top = reference.top + (refHeight - height) / 2;
  // The far edges come from the near ones plus the size, so a truncated half shifts the window but
  // never resizes it.
  int64_t right = left + width;
  int64_t bottom = top + height;

  if (right > desktop.right) { left -= right - desktop.right; right = desktop.right; }
  if (bottom > desktop.bottom) { top -= bottom - desktop.bottom; bottom = desktop.bottom; }
  // Both edges move together, keeping the size: 1000 wide on a desktop from 0 to 800 goes from
  // -100..900 to -200..800, then to 0..1000.
  if (left < desktop.left) { right += desktop.left - left; left = desktop.left; }
  if (top < desktop.top) { bottom += desktop.top - top; top = desktop.top; }

  return LayoutRect{Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
}

int32_t HeadingFontHeight(int32_t dialogFontHeight) {
  // Multiplying first keeps the precision: -12 gives -168, then -16, while dividing first would
  // give -14.
  return Saturate(int64_t{dialogFontHeight} * 14 / 10);
}
