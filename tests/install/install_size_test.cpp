// The uninstall entry's size figure: whole KiB of the installed bytes, rounded down.
#include <gtest/gtest.h>

#include "install/install_size.h"

namespace {

struct SizeCase {
  uint32_t bytes;
  uint32_t kib;
};

class EstimatedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EstimatedSize, IsWholeKiBRoundedDown) { EXPECT_EQ(EstimatedSizeKiB(GetParam().bytes), GetParam().kib); }

INSTANTIATE_TEST_SUITE_P(Sizes, EstimatedSize,
                         ::testing::Values(SizeCase{1500000, 1464}, SizeCase{0, 0}, SizeCase{1023, 0},
                                           SizeCase{1024, 1}, SizeCase{2047, 1}, SizeCase{0xFFFFFFFFu, 0x3FFFFFu}));

}  // namespace
