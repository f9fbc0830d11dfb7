#include "core/screen/tile_grid.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "screen_link.h"

namespace qs {
namespace {

int CountStates(const TileGrid& grid, int columns, int rows, int32_t state) {
  int count = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) count += grid.State(column, row) == state;
  }
  return count;
}

TEST(TileGrid, MarkRectClampsToTheScreenAndCountsEachTileOnce) {
  TileGrid grid;
  grid.Reset(401, 203, 184, 184);  // 3 x 2 tiles
  grid.MarkRect(300, -50, 900, 10);  // a window partly off the top right
  EXPECT_EQ(grid.State(1, 0), TILE_DIRTY);
  EXPECT_EQ(grid.State(2, 0), TILE_DIRTY);
  EXPECT_EQ(grid.State(0, 0), TILE_CLEAN);
  EXPECT_EQ(grid.State(2, 1), TILE_CLEAN);
  EXPECT_EQ(grid.DirtyTiles(), 2);
  grid.MarkRect(0, 0, 401, 203);
  EXPECT_EQ(grid.DirtyTiles(), 6);
  grid.MarkRect(-100, -100, 0, 500);  // entirely off screen
  grid.MarkRect(200, 100, 200, 150);  // empty
  EXPECT_EQ(grid.DirtyTiles(), 6);
  EXPECT_TRUE(grid.Transition(0, 0, TILE_DIRTY, TILE_SENT_LOW));
  EXPECT_FALSE(grid.Transition(0, 0, TILE_DIRTY, TILE_SENT_LOW));
  EXPECT_EQ(grid.PendingRefinement(), 1);
  grid.MarkTile(0, 0);  // leaves sent-low
  EXPECT_EQ(grid.PendingRefinement(), 0);
  EXPECT_EQ(grid.DirtyTiles(), 6);
}

// Input marks tiles on the receive thread while the capture thread encodes and the viewer
// paints: the counters must still match the states, and the picture must end up whole.
TEST(TileGrid, CountersHoldWhileAnotherThreadMarks) {
  screen_test::ScreenLink link(401, 203);
  screen_test::PaintDesktop(link.screen.pixels, 8);
  std::atomic<bool> stop{false};
  std::thread marker([&] {
    for (int i = 0; !stop; ++i) {
      const int x = (i * 37) % 401, y = (i * 11) % 203;
      link.grid.MarkRect(x, y, x + 50, y + 30);
    }
  });
  std::thread painter([&] {
    while (!stop) {
      auto hold = link.viewer.Lock();
      volatile uint32_t corner = link.viewer.pixels().At(400, 202);
      (void)corner;
    }
  });
  for (int pass = 0; pass < 40; ++pass) {
    link.customer_run.gHiColor = pass % 10 >= 5;
    link.Pass();
  }
  stop = true;
  marker.join();
  painter.join();
  EXPECT_EQ(link.grid.DirtyTiles(), CountStates(link.grid, 3, 2, TILE_DIRTY));
  EXPECT_EQ(link.grid.PendingRefinement(), CountStates(link.grid, 3, 2, TILE_SENT_LOW));
  link.customer_run.gHiColor = true;
  link.MarkAll();
  link.Pass();
  EXPECT_EQ(link.viewer.Snapshot().pixels(), link.HighColour().pixels());
}

}  // namespace
}  // namespace qs
