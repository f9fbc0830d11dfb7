#include "platform/headless/latency_beacon.h"

#include <gtest/gtest.h>

namespace qs::headless {
namespace {

constexpr uint64_t kDrawn = 1'765'000'123'456;

TEST(LatencyBeaconTest, ReadsTheTimeBackOnlyWhereItWasDrawn) {
  struct Case {
    ScreenPoint drawn_at;
    ScreenPoint read_at;
    bool found;
  };
  const Case cases[] = {
      {BEACON_ORIGIN, BEACON_ORIGIN, true},
      {{8, 756}, {8, 756}, true},  // the bottom-left corner of a 1024 x 768 screen
      {{8, 756}, BEACON_ORIGIN, false},
      {{8, 756}, {9, 756}, false},  // one pixel off reads cell edges
  };
  for (const Case& c : cases) {
    PixelImage image(1024, 768);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) image.At(x, y) = PixelRgb(40, 80, 120);
    }
    DrawLatencyBeacon(image, kDrawn, c.drawn_at);
    const std::optional<uint64_t> read = ReadLatencyBeacon(image, c.read_at);
    EXPECT_EQ(read.has_value(), c.found) << c.drawn_at.x << "," << c.drawn_at.y;
    if (c.found && read) {
      EXPECT_EQ(*read, kDrawn);
    }
  }
}

TEST(LatencyBeaconTest, ABeaconThatDoesNotFitIsNeitherDrawnNorRead) {
  const ScreenPoint outside[] = {{-4, 10}, {10, -1}, {1000, 10}, {10, 762}};
  for (const ScreenPoint origin : outside) {
    PixelImage image(1024, 768);
    DrawLatencyBeacon(image, kDrawn, origin);
    for (const uint32_t pixel : image.pixels()) ASSERT_EQ(pixel, 0u);
    EXPECT_FALSE(ReadLatencyBeacon(image, origin));
  }
}

}  // namespace
}  // namespace qs::headless
