// Frame comparison: which tiles differ between two pictures, and where each first differs.
#include "core/screen/frame_compare.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/screen/pixel_image.h"

namespace qs {
namespace {

// 100 x 70 pixels in tiles of 40 x 30: 3 columns, 3 rows (the last ones partial).
class FrameCompareTest : public ::testing::Test {
 protected:
  FrameCompareTest() : previous(100, 70), current(100, 70) {}
  std::vector<ChangedTile> Compare() {
    std::vector<ChangedTile> out{{9, 9, {9, 9}}};  // cleared by the comparison
    CompareFrames({current.Row(0), previous.Row(0), current.width(), 100, 70}, 40, 30, out);
    return out;
  }
  PixelImage previous;
  PixelImage current;
};

TEST_F(FrameCompareTest, EqualFramesReportNothing) {
  EXPECT_TRUE(Compare().empty());
}

TEST_F(FrameCompareTest, EachChangedTileOnceWithItsFirstPixelInRowOrder) {
  current.At(75, 50) = 1;  // tile (1, 1), later row
  current.At(45, 35) = 1;  // tile (1, 1), first row of its change
  current.At(79, 35) = 1;
  current.At(0, 0) = 1;    // tile (0, 0)
  current.At(99, 69) = 1;  // the partial corner tile (2, 2)
  const std::vector<ChangedTile> expected = {{0, 0, {0, 0}}, {1, 1, {45, 35}}, {2, 2, {99, 69}}};
  EXPECT_EQ(Compare(), expected);
}

TEST_F(FrameCompareTest, AChangeAcrossATileBorderMarksBothTiles) {
  for (int x = 38; x < 42; ++x) current.At(x, 29) = 7;
  const std::vector<ChangedTile> expected = {{0, 0, {38, 29}}, {1, 0, {40, 29}}};
  EXPECT_EQ(Compare(), expected);
}

// A bottom-up picture (as a DIB section stores it) compares through a negative row step.
TEST(FrameCompare, BottomUpRowsCompareInScreenOrder) {
  std::vector<uint32_t> previous(8 * 4, 0), current(8 * 4, 0);
  current[static_cast<size_t>(0 * 8 + 5)] = 3;  // stored row 0 = screen row 3
  std::vector<ChangedTile> out;
  CompareFrames({current.data() + 3 * 8, previous.data() + 3 * 8, -8, 8, 4}, 4, 2, out);
  const std::vector<ChangedTile> expected = {{1, 1, {5, 3}}};
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qs
