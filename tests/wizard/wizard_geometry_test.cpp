// Centring and heading-font arithmetic of the wizard.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "wizard/wizard_geometry.h"

namespace {

LayoutRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return LayoutRect{l, t, r, b}; }

struct CenterCase {
  const char* name;
  LayoutRect window, reference, desktop;
  int32_t left, top;
};

const LayoutRect kDesktop{0, 0, 1024, 768};
const LayoutRect kParent{100, 100, 500, 400};  // 400 x 300, well inside the desktop

const CenterCase kCenterCases[] = {
    {"even difference", Rect(0, 0, 200, 100), kParent, kDesktop, 200, 200},
    // The half of 1 is 0: one pixel narrower starts at the parent's left edge.
    {"one narrower", Rect(0, 0, 399, 299), kParent, kDesktop, 100, 100},
    // -3 / 2 is -1, not -2: three wider starts one pixel left of the parent.
    {"three wider", Rect(0, 0, 403, 303), kParent, kDesktop, 99, 99},
    {"window's own position is irrelevant", Rect(-50, 700, 150, 800), kParent, kDesktop, 200, 200},
    {"centred on the desktop", Rect(0, 0, 542, 440), kDesktop, kDesktop, 241, 164},
    // Parent near the right and bottom edges: pulled back inside.
    {"clamped right and bottom", Rect(0, 0, 300, 200), Rect(900, 700, 1000, 760), kDesktop, 724, 568},
    {"clamped left and top", Rect(0, 0, 300, 200), Rect(-200, -150, -100, -50), kDesktop, 0, 0},
    // Larger than the desktop: left and top are clamped last and win.
    {"larger than the desktop", Rect(0, 0, 1100, 900), kDesktop, kDesktop, 0, 0},
    // A desktop spanning a monitor left of the origin: no clamp needed at -700.
    {"desktop not at the origin", Rect(0, 0, 1300, 100), Rect(-100, 0, 0, 100),
     Rect(-1280, 0, 1024, 768), -700, 0},
};

TEST(CenterRectOver, PlacesAndClampsInOrder) {
  for (const CenterCase& c : kCenterCases) {
    SCOPED_TRACE(c.name);
    LayoutRect moved = CenterRectOver(c.window, c.reference, c.desktop);
    EXPECT_EQ(moved.left, c.left);
    EXPECT_EQ(moved.top, c.top);
    // The size never changes.
    EXPECT_EQ(moved.right - moved.left, c.window.right - c.window.left);
    EXPECT_EQ(moved.bottom - moved.top, c.window.bottom - c.window.top);
  }
}

TEST(HeadingFontHeight, GrowsByTwoFifthsTruncatingTowardZero) {
  const struct { int32_t in, out; } cases[] = {
      {-12, -16},  // -16.8 truncated toward zero, not down to -17
      {-13, -18},  // -18.2
      {-11, -15},  // -15.4
      {12, 16},    {13, 18}, {0, 0}, {-1, -1}, {1, 1}, {-5, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HeadingFontHeight(c.in), c.out);
  }
}

TEST(HeadingFontHeight, SaturatesInsteadOfOverflowing) {
  EXPECT_EQ(HeadingFontHeight(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(HeadingFontHeight(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
}

}  // namespace
