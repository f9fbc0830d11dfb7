/*
 * Checks that a 64-bit value drawn into an image as a latency beacon reads back unchanged, but
 * only when it is read at the origin it was drawn at. A beacon that does not fit inside the image
 * is neither drawn nor read, and the image stays untouched. When white has been shifted to
 * near-white, as a palette can do, the read fails until SnapToBeaconColour has pulled each
 * near-black or near-white pixel back to pure black or white.
 */
#include "platform/headless/latency_beacon.h"

#include <gtest/gtest.h>

namespace qs::headless {
namespace {

// The value is larger than 2^32 (about 4.29 billion), so a beacon that kept only the low 32 bits
// would read back wrong.
constexpr uint64_t kDrawn = 1'765'000'123'456;

TEST(LatencyBeaconTest, ReadsTheTimeBackOnlyWhereItWasDrawn) {
  struct Case {
    ScreenPoint drawn_at;
    ScreenPoint read_at;
    bool found;
  };
  // A read at any other point finds only background or the edges of beacon cells, so the beacon
  // must not be found there. The {9, 756} case shows that an offset of a single pixel is already
  // enough to fail.
  const Case cases[] = {
      {BEACON_ORIGIN, BEACON_ORIGIN, true},
      {{8, 756}, {8, 756}, true},  // the bottom-left corner of a 1024 x 768 screen
      {{8, 756}, BEACON_ORIGIN, false},
      {{8, 756}, {9, 756}, false},  // one pixel off reads cell edges
  };
  for (const Case& c : cases) {
    // Each case gets a fresh image filled with one colour that is neither black nor white. A read
    // that misses the beacon therefore meets no stray beacon colours left by an earlier case.
    PixelImage image(1024, 768);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.At(x, y) = PixelRgb(40, 80, 120);
    }
    DrawLatencyBeacon(image, kDrawn, c.drawn_at);
    const std::optional<uint64_t> read = ReadLatencyBeacon(image, c.read_at);
    EXPECT_EQ(read.has_value(), c.found) << c.drawn_at.x << "," << c.drawn_at.y;
    // Both are checked so that a missing value, already reported by the line above, is never
    // dereferenced.
    if (c.found && read) {
      EXPECT_EQ(*read, kDrawn);
    }
  }
}

TEST(LatencyBeaconTest, ABeaconThatDoesNotFitIsNeitherDrawnNorRead) {
  // From left to right: x is negative, y is negative, x = 1000 leaves only 24 columns, and y = 762
  // leaves only 6 rows. The test requires each of these to be too little room for the beacon.
  const ScreenPoint outside[] = {{-4, 10}, {10, -1}, {1000, 10}, {10, 762}};
  for (const ScreenPoint origin : outside) {
    PixelImage image(1024, 768);
    DrawLatencyBeacon(image, kDrawn, origin);
    // The image is never filled, so it starts as all zeros and any pixel the draw writes with a
    // non-zero value fails here.
    for (const uint32_t pixel : image.pixels()) ASSERT_EQ(pixel, 0u);
    EXPECT_FALSE(ReadLatencyBeacon(image, origin));
  }
}

TEST(LatencyBeaconTest, SnappingReadsABeaconWhoseWhiteCameThroughAPaletteAsNearWhite) {
  PixelImage image(200, 20);
  // No origin is given, so the default is used, and the 200 x 20 image must hold the beacon there.
  DrawLatencyBeacon(image, kDrawn);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Only pure white is changed, to 245 grey, which imitates a palette that has no exact white.
      if (image.At(x, y) == PixelRgb(255, 255, 255)) image.At(x, y) = PixelRgb(245, 245, 245);
    }
  }
  // Shows that the plain read rejects the shifted white, so the success below comes from the
  // snapping alone.
  ASSERT_FALSE(ReadLatencyBeacon(image));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.At(x, y) = SnapToBeaconColour(image.At(x, y));
  }
  EXPECT_EQ(ReadLatencyBeacon(image), kDrawn);

  // Colours that are neither stay as they are.
  EXPECT_EQ(SnapToBeaconColour(PixelRgb(0x20, 0x30, 0x10)), PixelRgb(0, 0, 0));
  EXPECT_EQ(SnapToBeaconColour(PixelRgb(0xD0, 0xF0, 0xE0)), PixelRgb(255, 255, 255));
  // A mid-range colour is near neither end and passes through unchanged.
  EXPECT_EQ(SnapToBeaconColour(PixelRgb(0x33, 0x33, 0x66)), PixelRgb(0x33, 0x33, 0x66));
  // Two channels are near white but the third is far from it, so the colour is not snapped to
  // white.
  EXPECT_EQ(SnapToBeaconColour(PixelRgb(0xF5, 0xF5, 0xA0)), PixelRgb(0xF5, 0xF5, 0xA0));
}

}  // namespace
}  // namespace qs::headless
