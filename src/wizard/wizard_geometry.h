#pragma once
// Arithmetic of the wizard's window placement and heading font, kept free of the platform so
// that its rounding rules are tested natively.
#include <cstdint>

// A rectangle in screen coordinates, as the platform's RECT.
struct LayoutRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Where a window lands when centred over reference: halves truncate toward zero, then the window
// is pulled inside the desktop, right, bottom, left, top in that order, so a window larger than
// the desktop ends flush with its left and top edges. Returns the moved window rectangle.
LayoutRect CenterRectOver(const LayoutRect& window, const LayoutRect& reference,
                          const LayoutRect& desktop);

// The heading's font height from the dialog font's: two fifths larger, truncated toward zero
// (-12 gives -16). Saturates instead of overflowing for absurd heights.
int32_t HeadingFontHeight(int32_t dialogFontHeight);

constexpr int32_t kHeadingFontWeight = 700;  // bold
