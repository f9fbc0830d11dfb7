/*
 * Checks TileGrid's per-tile states and counters and TileLayout's choice of tile size. A grid is
 * Reset to a screen and tile size; MarkRect and MarkTile make tiles dirty, Transition moves a tile
 * only from the expected state, and DirtyTiles and PendingRefinement count TILE_DIRTY and
 * TILE_SENT_LOW tiles. One test recounts those states after another thread marked during encoding
 * passes. The layout tests walk screens up to the bounds and require square tiles that fit the
 * grid.
 */
#include "core/screen/tile_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>

#include "screen_link.h"

namespace qs {
namespace {

// Recounts a state by reading every tile, the reference the grid's running counters are checked
// against.
int CountStates(const TileGrid& grid, int columns, int rows, int32_t state) {
  int count = 0;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) count += grid.State(column, row) == state;
  }
  return count;
}

TEST(TileGrid, MarkRectClampsToTheScreenAndCountsEachTileOnce) {
  TileGrid grid;
  // 401 / 184 and 203 / 184 round up to 3 columns and 2 rows.
  grid.Reset(401, 203, 184, 184);  // 3 x 2 tiles
  // Clamped to x 300..401 and y 0..10, this touches columns 1 (from 184) and 2 (from 368) in row 0
  // only.
  grid.MarkRect(300, -50, 900, 10);  // a window partly off the top right
  EXPECT_EQ(grid.State(1, 0), TILE_DIRTY);
  EXPECT_EQ(grid.State(2, 0), TILE_DIRTY);
  EXPECT_EQ(grid.State(0, 0), TILE_CLEAN);
  EXPECT_EQ(grid.State(2, 1), TILE_CLEAN);
  EXPECT_EQ(grid.DirtyTiles(), 2);
  grid.MarkRect(0, 0, 401, 203);
  EXPECT_EQ(grid.DirtyTiles(), 6);
  // Both have zero area: x ends at 0 in the first, and x starts and ends at 200 in the second.
  grid.MarkRect(-100, -100, 0, 500);  // entirely off screen
  grid.MarkRect(200, 100, 200, 150);  // empty
  EXPECT_EQ(grid.DirtyTiles(), 6);
  // Transition succeeds only when the tile is in the `from` state, so the repeat fails.
  EXPECT_TRUE(grid.Transition(0, 0, TILE_DIRTY, TILE_SENT_LOW));
  EXPECT_FALSE(grid.Transition(0, 0, TILE_DIRTY, TILE_SENT_LOW));
  EXPECT_EQ(grid.PendingRefinement(), 1);
  // Marking a sent-low tile makes it dirty again, so the refinement count falls to 0 and the dirty
  // count returns to 6.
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
      // Rectangles near the right and bottom edges reach past the screen, so clamping runs
      // concurrently too.
      link.grid.MarkRect(x, y, x + 50, y + 30);
    }
  });
  std::thread painter([&] {
    while (!stop) {
      // Holds the viewer lock while reading a pixel, as a painting thread would.
      auto hold = link.viewer.Lock();
      volatile uint32_t corner = link.viewer.pixels().At(400, 202);
      (void)corner;
    }
  });
  for (int pass = 0; pass < 40; ++pass) {
    // Passes 0 to 4 of every ten run low colour and 5 to 9 high colour.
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

TEST(TileLayout, EveryScreenWithinTheBoundsGetsTilesThatFitTheGrid) {
  struct Case {
    int width, height, tile_side;  // 0: the smallest tile that fits
  };
  for (const Case& c : {Case{1920, 1080, 184}, Case{3840, 2160, 184}, Case{1, 1, 184},
                        Case{5120, 2880, 0}, Case{7680, 4320, 0}, Case{16384, 2441, 0},
                        Case{14824, 2698, 0}, Case{2441, 16384, 0}, Case{6324, 6324, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto layout = TileLayout::ForScreen(c.width, c.height, TILE_WIDTH, TILE_HEIGHT);
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->FitsGrid());
    EXPECT_EQ(layout->tile_width(), layout->tile_height());
    if (c.tile_side != 0) {
      EXPECT_EQ(layout->tile_width(), c.tile_side);
    } else {
      // Side 0 means no fixed side: the chosen side must be the smallest, so tiles 4 pixels
      // smaller on each side must not fit.
      const auto smaller = TileLayout::Make(c.width, c.height, layout->tile_width() - 4,
                                            layout->tile_height() - 4);
      EXPECT_FALSE(smaller->FitsGrid());
    }
    EXPECT_EQ(layout->TileCount(), layout->columns() * layout->rows());
  }
  // A width beyond the side limit gets no layout.
  EXPECT_FALSE(TileLayout::ForScreen(20000, 100, TILE_WIDTH, TILE_HEIGHT));
}

// More rows never need smaller tiles, so the tallest screen of each width is the hardest.
TEST(TileLayout, TheTallestScreenOfEveryWidthFitsWithinTheTileBound) {
  for (int width = 1; width <= MAX_SCREEN_SIDE; ++width) {
    // Integer division rounds down, so width * height never exceeds MAX_SCREEN_PIXELS.
    const int height = static_cast<int>(
        std::min<int64_t>(MAX_SCREEN_SIDE, MAX_SCREEN_PIXELS / width));
    const auto layout = TileLayout::ForScreen(width, height, TILE_WIDTH, TILE_HEIGHT);
    ASSERT_TRUE(layout && layout->FitsGrid()) << width << "x" << height;
  }
}

TEST(TileGrid, TilesNumberedBeyondFourHundredAreNeverMarked) {
  TileGrid grid;
  // 100 / 4 gives 25 columns of 100 rows; rows 0 to 15 hold 16 * 25 = 400 tiles, so (24, 15) is
  // the last marked and (0, 16) stays clean.
  grid.Reset(100, 100, 4, 1);  // 25 x 100 tiles: rows 16 and on are numbered beyond 400
  grid.MarkRect(0, 0, 100, 100);
  EXPECT_EQ(grid.DirtyTiles(), 400);
  EXPECT_EQ(grid.State(24, 15), TILE_DIRTY);
  EXPECT_EQ(grid.State(0, 16), TILE_CLEAN);
}

}  // namespace
}  // namespace qs
