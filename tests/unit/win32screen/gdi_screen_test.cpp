// The GDI screen source against real windows on the Wine desktop: marking, windows-only
// clipping, the caret, capture retries and the frame comparison.
#include "platform/win32/screen/gdi_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/screen/capture_sampler.h"
#include "core/screen/tile_grid.h"
#include "core/screen/tile_layout.h"
#include "tests/support/dirty_tiles.h"
#include "tests/unit/win32screen/test_windows.h"

namespace qs {
namespace {

using test::Pump;
using test::SolidWindow;
using test::WaitForPixel;
using Tile = std::pair<int, int>;

constexpr uint32_t kRed = PixelRgb(200, 30, 40);
constexpr uint32_t kGreen = PixelRgb(20, 180, 60);

class GdiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(screen.OpenCapture(error)) << error;
    size = screen.Size();
    image.Reset(size.width, size.height);
    grid.Reset(size.width, size.height, TILE_WIDTH, TILE_HEIGHT);
  }
  void TearDown() override { screen.CloseCapture(); }
  CaptureSampler Sampler() {
    return CaptureSampler(screen, grid, image, size, TILE_WIDTH, TILE_HEIGHT);
  }
  std::set<Tile> DirtyTiles() const { return test::DirtyTileSet(grid); }
  // Every tile that intersects the rectangle, clamped to the screen.
  std::set<Tile> TilesOf(const ScreenRect& r) const {
    std::set<Tile> tiles;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, size.height); ++y) {
      for (int x = std::max(r.left, 0); x < std::min(r.right, size.width); ++x) {
        tiles.insert({x / TILE_WIDTH, y / TILE_HEIGHT});
      }
    }
    return tiles;
  }
  // A point no visible top-level window covers: Wine finds none there, Windows the desktop.
  static bool Bare(int x, int y) {
    HWND window = WindowFromPoint(POINT{x, y});
    return window == nullptr || window == GetDesktopWindow();
  }

  GdiScreen screen;
  ScreenSize size;
  CaptureImage image;
  TileGrid grid;
};

TEST_F(GdiScreenTest, OpensAsLargeAsTheScreenAndReadsWhatWindowsShow) {
  EXPECT_EQ(size.width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(size.height, GetSystemMetrics(SM_CYSCREEN));
  SolidWindow window({100, 100, 300, 260}, kRed);
  ASSERT_TRUE(WaitForPixel(screen, {150, 150}, kRed));
  ASSERT_EQ(screen.CopyToImage(image, {0, 0, 400, 400}), TileCopyResult::kCopied);
  EXPECT_EQ(image.At(100, 100), kRed);
  EXPECT_EQ(image.At(299, 259), kRed);
  const ScreenPoint outside{-1, 5};
  uint32_t pixel = 0;
  screen.ReadScreenPixels(&outside, 1, &pixel);
  EXPECT_EQ(pixel, INVALID_COLOUR);
}

// A window partly off the screen marks only its tiles on the screen; a bare spot marks its tile
// when the system finds no window there and nothing when it finds the desktop window.
TEST_F(GdiScreenTest, MarkingTheWindowAtAPoint) {
  const ScreenRect off{-100, size.height - 150, 300, size.height + 150};
  SolidWindow window(off, kGreen);
  CaptureSampler sampler = Sampler();
  sampler.MarkWindowAt(10, size.height - 100);
  EXPECT_EQ(DirtyTiles(), TilesOf(off));

  grid.Reset(size.width, size.height, TILE_WIDTH, TILE_HEIGHT);
  const int x = size.width - 3;
  const int y = 3;
  ASSERT_TRUE(Bare(x, y));
  const WindowAtPoint bare = screen.TopLevelWindowAt(x, y);
  sampler.MarkWindowAt(x, y);
  if (bare.kind == WindowAtPoint::Kind::kNone) {
    EXPECT_EQ(DirtyTiles(), (std::set<Tile>{{x / TILE_WIDTH, 0}}));
  } else {
    EXPECT_EQ(bare.kind, WindowAtPoint::Kind::kDesktop);
    EXPECT_TRUE(DirtyTiles().empty());
  }
}

// Windows-only mode keeps what two overlapping windows show and fills the rest with the desktop
// colour; pixels outside the windows never count for sampling. Whole-screen mode copies all.
TEST_F(GdiScreenTest, WindowsOnlyKeepsTheWindowsAndFillsTheDesktopColour) {
  SolidWindow lower({200, 200, 500, 400}, kRed);
  SolidWindow upper({400, 300, 700, 600}, kGreen);
  ASSERT_TRUE(WaitForPixel(screen, {250, 250}, kRed));
  ASSERT_TRUE(WaitForPixel(screen, {450, 350}, kGreen));
  ASSERT_TRUE(Bare(900, 800));
  const COLORREF system_desktop = GetSysColor(COLOR_DESKTOP);
  const uint32_t desktop =
      PixelRgb(GetRValue(system_desktop), GetGValue(system_desktop), GetBValue(system_desktop));
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) image.At(x, y) = PixelRgb(1, 2, 3);
  }

  screen.ApplyCaptureClip(image, true);
  ASSERT_EQ(screen.CopyToImage(image, {0, 0, size.width, size.height}), TileCopyResult::kCopied);
  EXPECT_EQ(image.At(250, 250), kRed);
  EXPECT_EQ(image.At(450, 350), kGreen);  // the upper window where they overlap
  EXPECT_EQ(image.At(650, 550), kGreen);
  EXPECT_EQ(image.At(900, 800), desktop);
  EXPECT_EQ(image.At(199, 250), desktop);
  EXPECT_EQ(image.At(450, 250), kRed);
  EXPECT_EQ(screen.ReadImagePixel(image, 900, 800), INVALID_COLOUR);
  EXPECT_EQ(screen.ReadImagePixel(image, 650, 550), kGreen);

  screen.ApplyCaptureClip(image, false);
  ASSERT_EQ(screen.CopyToImage(image, {0, 0, size.width, size.height}), TileCopyResult::kCopied);
  EXPECT_EQ(screen.ReadImagePixel(image, 900, 800), image.At(900, 800));
  EXPECT_EQ(image.At(900, 800), screen.ReadScreenPixel(900, 800));
}

// After a key the caret's surroundings are marked: the caret of a focused edit control, in
// screen coordinates, widened by 30 pixels.
TEST_F(GdiScreenTest, FocusAreaIsTheCaretOfAFocusedEdit) {
  SolidWindow frame({300, 400, 800, 560}, kGreen);
  HWND edit = CreateWindowExW(0, L"EDIT", L"text", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 300,
                              40, frame.hwnd(), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetForegroundWindow(frame.hwnd());
  SetFocus(edit);
  Pump();
  const FocusInfo focus =
      test::WaitUntil([&] {
        Pump();
        const FocusInfo now = screen.Focus();
        return now.has_caret_window ? std::optional<FocusInfo>(now) : std::nullopt;
      }).value_or(FocusInfo{});
  ASSERT_TRUE(focus.has_caret_window);
  ASSERT_TRUE(focus.thread_info);
  RECT edit_rect;
  GetWindowRect(edit, &edit_rect);
  EXPECT_GE(focus.caret.left, edit_rect.left);
  EXPECT_LE(focus.caret.right, edit_rect.right);
  EXPECT_GE(focus.caret.top, edit_rect.top);
  EXPECT_LE(focus.caret.bottom, edit_rect.bottom);
  EXPECT_GT(focus.caret.bottom, focus.caret.top);

  CaptureSampler sampler = Sampler();
  sampler.MarkFocusArea();
  if (focus.caret_blinking) {
    EXPECT_EQ(DirtyTiles(), TilesOf({focus.caret.left - 30, focus.caret.top - 30,
                                     focus.caret.right + 30, focus.caret.bottom + 30}));
  } else {
    EXPECT_EQ(DirtyTiles(), TilesOf(focus.active.value_or(focus.foreground)));
  }
  DestroyWindow(edit);
}

// A copy that fails without an error code is tried again; one that keeps failing leaves the
// frame unreadable, and the next good frame is compared with the last good one.
TEST_F(GdiScreenTest, AFailedScreenCopyIsRetriedBeforeItCounts) {
  SolidWindow window({100, 100, 300, 260}, kRed);
  ASSERT_TRUE(WaitForPixel(screen, {150, 150}, kRed));
  std::vector<ChangedTile> changes;
  ASSERT_TRUE(screen.FrameChanges(TILE_WIDTH, TILE_HEIGHT, changes));

  screen.FailNextScreenCopies(1);
  const int retries = screen.copy_retries();
  EXPECT_TRUE(screen.CaptureFrame());
  EXPECT_EQ(screen.copy_retries(), retries + 1);
  EXPECT_EQ(screen.ReadScreenPixel(150, 150), kRed);

  screen.FailNextScreenCopies(SCREEN_COPY_RETRIES + 1);
  EXPECT_FALSE(screen.CaptureFrame());
  EXPECT_EQ(screen.ReadScreenPixel(150, 150), INVALID_COLOUR);
  EXPECT_EQ(screen.CopyToImage(image, {0, 0, 10, 10}), TileCopyResult::kFailed);
  ASSERT_TRUE(screen.FrameChanges(TILE_WIDTH, TILE_HEIGHT, changes));
  EXPECT_TRUE(changes.empty());

  EXPECT_TRUE(screen.CaptureFrame());
  EXPECT_EQ(screen.ReadScreenPixel(150, 150), kRed);
}

// A rectangle drawn on a window is reported as exactly the tiles it touches, each with its
// first changed pixel.
TEST_F(GdiScreenTest, FrameComparisonReportsTheTilesOfADrawnRectangle) {
  SolidWindow window({300, 150, 800, 550}, kRed);
  ASSERT_TRUE(WaitForPixel(screen, {790, 540}, kRed));
  std::vector<ChangedTile> changes;
  // The screen is still: a frame reports nothing.
  ASSERT_TRUE(test::WaitUntil([&] {
    screen.CaptureFrame();
    return screen.FrameChanges(TILE_WIDTH, TILE_HEIGHT, changes) && changes.empty();
  }));

  {
    HDC dc = GetDC(window.hwnd());
    GdiBrush brush(CreateSolidBrush(RGB(0, 0, 255)));
    const RECT drawn{60, 20, 100, 50};  // screen 360,170 to 400,200
    FillRect(dc, &drawn, brush.get());
    GdiFlush();
    ReleaseDC(window.hwnd(), dc);
  }
  // Frames until the drawing shows and the screen is still again, collecting what they report.
  std::vector<ChangedTile> reported;
  ASSERT_TRUE(test::WaitUntil([&] {
    Pump();
    screen.CaptureFrame();
    screen.FrameChanges(TILE_WIDTH, TILE_HEIGHT, changes);
    for (const ChangedTile& tile : changes) {
      const bool known = std::any_of(reported.begin(), reported.end(), [&](const ChangedTile& t) {
        return t.column == tile.column && t.row == tile.row;
      });
      if (!known) reported.push_back(tile);
    }
    return changes.empty() && screen.ReadScreenPixel(399, 199) == PixelRgb(0, 0, 255);
  }));
  std::sort(reported.begin(), reported.end(), [](const ChangedTile& a, const ChangedTile& b) {
    return std::pair(a.row, a.column) < std::pair(b.row, b.column);
  });
  const std::vector<ChangedTile> expected = {
      {1, 0, {360, 170}}, {2, 0, {368, 170}}, {1, 1, {360, 184}}, {2, 1, {368, 184}}};
  EXPECT_EQ(reported, expected);
}

}  // namespace
}  // namespace qs
