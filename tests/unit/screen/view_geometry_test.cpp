#include "core/viewer/view_geometry.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

bool Same(const TileRect& a, const TileRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ViewGeometry, ScaledPictureKeepsTheRemoteAspectAndIsCentred) {
  struct Case { int cw, ch, rw, rh; TileRect expected; };
  const Case cases[] = {
      {640, 640, 1280, 1024, {0, 64, 640, 512}},    // narrower client: full width
      {1000, 400, 1280, 1024, {250, 0, 500, 400}},  // wider client: full height
      {640, 512, 1280, 1024, {0, 0, 640, 512}},     // same ratio
      {1, 1000, 1280, 1024, {0, 500, 1, 1}},        // a sliver keeps one pixel
      {1000, 1, 1280, 1024, {500, 0, 1, 1}},
      {0, 400, 1280, 1024, {}},
      {640, 400, 0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(ScaledDrawRect(c.cw, c.ch, c.rw, c.rh), c.expected))
        << c.cw << "x" << c.ch << " for " << c.rw << "x" << c.rh;
  }
}

TEST(ViewGeometry, RemotePartMapsOutwardsWithAMargin) {
  const TileRect draw{0, 64, 640, 512};
  EXPECT_TRUE(Same(MapRemoteToDrawRect({184, 184, 184, 184}, draw, 1280, 1024),
                   {91, 155, 94, 94}));
  // A tile of one pixel still covers at least one client pixel plus the margins.
  EXPECT_TRUE(Same(MapRemoteToDrawRect({1, 1, 1, 1}, draw, 1280, 1024), {-1, 63, 3, 3}));
  EXPECT_TRUE(Same(MapRemoteToDrawRect({0, 0, 10, 10}, draw, 0, 1024), {}));
}

}  // namespace
}  // namespace qs
