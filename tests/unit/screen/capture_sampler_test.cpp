// Change sampling and marking on a fake desktop.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "core/screen/capture_sampler.h"
#include "core/screen/tile_layout.h"
#include "tests/support/dirty_tiles.h"
#include "tests/support/fakes/fake_screen.h"
#include "tests/unit/screen/capture_fakes.h"

namespace qs {
namespace {

using test::FakeScreen;
using Tile = std::pair<int, int>;

// 600 x 400 pixels: 4 columns and 3 rows of 184-pixel tiles.
class CaptureSamplerTest : public ::testing::Test {
 protected:
  // The fixture's desktop and capture image start alike, so a fresh sampler finds no change. The
  // grid is reset to the same 600 x 400 layout the sampler is given.
  CaptureSamplerTest() : desktop(600, 400), image(600, 400) {
    grid.Reset(600, 400, TILE_WIDTH, TILE_HEIGHT);
  }
  // Each call builds a new sampler over the fixture's desktop, grid and image. Whatever it marks
  // lands in `grid`, which DirtyTiles reads back as (column, row) pairs.
  CaptureSampler Sampler() { return CaptureSampler(desktop, grid, image, {600, 400}, TILE_WIDTH, TILE_HEIGHT); }
  std::set<Tile> DirtyTiles() const { return test::DirtyTileSet(grid); }

  FakeScreen desktop;
  CaptureImage image;
  TileGrid grid;
};

TEST_F(CaptureSamplerTest, WindowPartlyOffScreenMarksOnlyOnScreenTiles) {
  struct Case {
    ScreenRect window;
    std::set<Tile> tiles;
  } cases[] = {
      {{-300, -200, 100, 50}, {{0, 0}}},                  // off the top left
      {{500, 300, 900, 700}, {{2, 1}, {3, 1}, {2, 2}, {3, 2}}},  // off the bottom right
      {{190, -50, 200, 10}, {{1, 0}}},                    // off the top
  };
  // Each case resets the grid and uses its own screen, so marks and windows from earlier cases
  // cannot leak into the next.
  for (const Case& c : cases) {
    grid.Reset(600, 400, TILE_WIDTH, TILE_HEIGHT);
    FakeScreen screen(600, 400);
    screen.AddWindow(c.window);
    CaptureSampler sampler(screen, grid, image, {600, 400}, TILE_WIDTH, TILE_HEIGHT);
    // The click is clamped onto the screen and moved one pixel inward, so it falls on the window's
    // visible part. For example, {500, 300, 900, 700} gives (501, 301): columns 500/184 = 2 to
    // 599/184 = 3, and rows 1 to 2.
    sampler.MarkWindowAt(std::max(c.window.left, 0) + 1, std::max(c.window.top, 0) + 1);
    EXPECT_EQ(DirtyTiles(), c.tiles) << c.window.left << "," << c.window.top;
    // The grid's own count must match the set, so no tile beyond the 4 x 3 grid may have been
    // counted.
    EXPECT_EQ(grid.DirtyTiles(), static_cast<int>(c.tiles.size()));
  }
}

TEST_F(CaptureSamplerTest, MarkWindowAtDesktopMarksNothingAndEmptySpotMarksOneTile) {
  CaptureSampler sampler = Sampler();
  desktop.SetDesktopWindow(true);
  // On the desktop window nothing is marked. Once that is turned off, the empty spot (300, 300)
  // marks only its own tile, 300/184 = 1 in both directions.
  sampler.MarkWindowAt(300, 300);
  EXPECT_TRUE(DirtyTiles().empty());
  desktop.SetDesktopWindow(false);
  sampler.MarkWindowAt(300, 300);
  EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{1, 1}}));
}

TEST_F(CaptureSamplerTest, SamplingMarksTheWindowUnderAChangedPixel) {
  desktop.AddWindow({10, 10, 250, 100});
  desktop.Fill({32, 16, 33, 17}, PixelRgb(1, 2, 3));  // sampled in the first pass
  CaptureSampler sampler = Sampler();
  EXPECT_TRUE(sampler.SampleForChanges());
  // The changed pixel lies in tile (0, 0), yet the window spans x 10 to 249. So columns 0 and 1
  // are both marked: the whole window goes, not just the sampled tile.
  EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{0, 0}, {1, 0}}));
}

TEST_F(CaptureSamplerTest, UnchangedScreenFindsNothingAndDirtyTilesCountAsFound) {
  CaptureSampler sampler = Sampler();
  EXPECT_FALSE(sampler.SampleForChanges());  // black screen, black image
  // No pixel changed here, but a tile already marked makes the sampler report a find.
  grid.MarkTile(3, 2);
  EXPECT_TRUE(sampler.SampleForChanges());
}

TEST_F(CaptureSamplerTest, PixelsOutsideTheImageClipNeverCount) {
  desktop.Fill({0, 0, 600, 400}, PixelRgb(200, 200, 200));
  desktop.SetImageClip(ScreenRect{0, 0, 1, 1});  // only (0, 0) is readable
  CaptureSampler sampler = Sampler();
  // Every pixel differs from the image, but only (0, 0) is readable. The first pass already
  // samples it, and no later pass may add another tile.
  for (int pass = 0; pass < 12; ++pass) {
    sampler.SampleForChanges();
    if (pass == 0) {
      EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{0, 0}}));
    }
  }
  EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{0, 0}}));
}

// The banner over the customer bar differs from the screen by design: no change there.
TEST_F(CaptureSamplerTest, TheBannerOverTheCustomerBarIsNoChange) {
  const ScreenRect bar{100, 0, 500, 40};
  desktop.AddWindow(bar);
  desktop.SetBar(bar);
  desktop.Fill(bar, PixelRgb(200, 200, 200));
  desktop.PaintBanner(image, PlanBanner(bar));
  // The extra desktop argument gives the sampler the bar, so it can tell the banner from a change.
  CaptureSampler sampler(desktop, grid, image, {600, 400}, TILE_WIDTH, TILE_HEIGHT, &desktop);
  // One pass per sampling offset, so every pixel of the bar is looked at once.
  for (int pass = 0; pass < SAMPLE_STEP_X * SAMPLE_STEP_Y; ++pass) {
    ASSERT_FALSE(sampler.SampleForChanges()) << pass;
  }
  desktop.Fill({300, 100, 310, 110}, PixelRgb(9, 9, 9));  // below the bar: found
  bool found = false;
  // The change is at least ten pixels wide, so some offset of the cycle hits it.
  for (int pass = 0; pass < SAMPLE_STEP_X * SAMPLE_STEP_Y && !found; ++pass) {
    found = sampler.SampleForChanges();
  }
  EXPECT_TRUE(found);
}

TEST_F(CaptureSamplerTest, PhaseVisitsEveryOffsetOfTheCellOncePerCycle) {
  CaptureSampler sampler = Sampler();
  // The starting offset is recorded before any pass, so the cycle's full set of SAMPLE_STEP_X ×
  // SAMPLE_STEP_Y offsets must be distinct.
  std::set<std::pair<int, int>> offsets{{sampler.sample_x(), sampler.sample_y()}};
  for (int pass = 1; pass < SAMPLE_STEP_X * SAMPLE_STEP_Y; ++pass) {
    sampler.SampleForChanges();
    EXPECT_TRUE(offsets.insert({sampler.sample_x(), sampler.sample_y()}).second) << pass;
    EXPECT_LT(sampler.sample_x(), SAMPLE_STEP_X);
    EXPECT_LT(sampler.sample_y(), SAMPLE_STEP_Y);
  }
  // One more pass completes the cycle, and the offset wraps back to (0, 0).
  sampler.SampleForChanges();
  EXPECT_EQ(sampler.sample_x(), 0);  // the cycle starts again
  EXPECT_EQ(sampler.sample_y(), 0);
}

TEST_F(CaptureSamplerTest, ALonePixelAnywhereInTheCellIsFoundWithinOneCycle) {
  // Some cases are offsets inside the first cell; (599, 391) and (590, 399) sit in the last column
  // and row of tiles, at 599/184 = 3 and 391/184 = 2.
  for (const auto& [x, y] : {std::pair{1, 0}, {0, 1}, {5, 2}, {31, 15}, {599, 391}, {590, 399}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    grid.Reset(600, 400, TILE_WIDTH, TILE_HEIGHT);
    FakeScreen screen(600, 400);
    screen.Fill({x, y, x + 1, y + 1}, PixelRgb(9, 9, 9));
    CaptureSampler sampler(screen, grid, image, {600, 400}, TILE_WIDTH, TILE_HEIGHT);
    bool found = false;
    // The loop stops at the first find, so DirtyTiles shows what that one pass marked.
    for (int pass = 0; pass < SAMPLE_STEP_X * SAMPLE_STEP_Y && !found; ++pass) {
      found = sampler.SampleForChanges();
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{x / TILE_WIDTH, y / TILE_HEIGHT}}));
  }
}

// The desktop window (or a window whose rectangle misses the point) marks nothing itself: the
// sample's own tile is marked, or the change would set off empty passes and never be sent.
TEST_F(CaptureSamplerTest, AChangeThatMarksNoWindowMarksTheTileUnderTheSample) {
  desktop.SetDesktopWindow(true);
  desktop.Fill({200, 200, 201, 201}, PixelRgb(1, 2, 3));
  CaptureSampler sampler = Sampler();
  bool found = false;
  for (int pass = 0; pass < SAMPLE_STEP_X * SAMPLE_STEP_Y && !found; ++pass) {
    found = sampler.SampleForChanges();
  }
  EXPECT_TRUE(found);
  // (200, 200) is in tile (1, 1), since 200/184 = 1.
  EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{1, 1}}));
}

// A sample in a tile that no pass can send (numbered beyond 400) finds nothing.
TEST_F(CaptureSamplerTest, AChangeInATileThatIsNeverSentFindsNothing) {
  // With 25 columns, row 16 begins with tile number 16 × 25 + 1 = 401. So the fill changes only
  // tiles beyond 400, and rows 0 to 15 stay the same.
  grid.Reset(100, 100, 4, 1);  // 25 x 100 tiles: rows 16 and on are numbered beyond 400
  FakeScreen screen(100, 100);
  screen.Fill({0, 16, 100, 100}, PixelRgb(1, 2, 3));
  CaptureImage small(100, 100);
  CaptureSampler sampler(screen, grid, small, {100, 100}, 4, 1);
  // Forty passes sample many rows of changed pixels, yet none may report a find or leave a mark.
  for (int pass = 0; pass < 40; ++pass) EXPECT_FALSE(sampler.SampleForChanges());
  EXPECT_EQ(grid.DirtyTiles(), 0);
}

// Tiles a frame comparison reports are marked with the window at their first changed pixel.
TEST_F(CaptureSamplerTest, ReportedFrameChangesMarkTheirTilesAndTheWindowAtTheFirstPixel) {
  desktop.AddWindow({380, 200, 420, 240});  // tiles (2, 1) to (2, 1): inside one tile
  desktop.AddWindow({10, 300, 380, 390});   // tiles (0, 1) to (2, 2)
  CaptureSampler sampler = Sampler();
  // An empty list reports nothing.
  EXPECT_FALSE(sampler.MarkChangedTiles({}));
  // (560, 10) lies in no window, so only its own tile (3, 0) is marked. (20, 370) lies in the
  // second window, so its columns 0 to 2 and rows 1 to 2 are marked as well.
  EXPECT_TRUE(sampler.MarkChangedTiles({{3, 0, {560, 10}}, {0, 2, {20, 370}}}));
  const std::set<Tile> expected = {{3, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
  EXPECT_EQ(DirtyTiles(), expected);
}

TEST_F(CaptureSamplerTest, FocusAreaFollowsCaretActiveOrForegroundWindow) {
  const ScreenRect foreground{200, 200, 380, 380};  // tiles (1,1), (2,1), (1,2), (2,2)
  struct Case {
    const char* name;
    FocusInfo focus;
    std::set<Tile> tiles;
  } cases[] = {
      {"no foreground window", {}, {}},
      {"no thread information", {true, foreground, false, false, false, {}, std::nullopt},
       {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {"caret widened by 30 and clamped",
       {true, foreground, true, true, true, {5, 5, 7, 20}, ScreenRect{400, 0, 600, 100}},
       {{0, 0}}},
      {"caret widened across a tile edge",
       {true, foreground, true, true, true, {160, 100, 162, 115}, std::nullopt},
       {{0, 0}, {1, 0}}},
      {"no caret: the active window",
       {true, foreground, true, false, false, {}, ScreenRect{400, 0, 600, 100}},
       {{2, 0}, {3, 0}}},
      {"no caret and no active window: the foreground window",
       {true, foreground, true, false, true, {}, std::nullopt},
       {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
  };
  // Going by the case names, the caret is used first, then the active window, then the foreground
  // window. The third case has an active window, but its caret wins.
  for (const Case& c : cases) {
    grid.Reset(600, 400, TILE_WIDTH, TILE_HEIGHT);
    desktop.SetFocus(c.focus);
    // A new sampler for each case reads the focus just set; the reset grid holds only this case's
    // marks.
    Sampler().MarkFocusArea();
    EXPECT_EQ(DirtyTiles(), c.tiles) << c.name;
  }
}

}  // namespace
}  // namespace qs
