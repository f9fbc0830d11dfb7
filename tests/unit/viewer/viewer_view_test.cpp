// The viewer window's decisions as values: placement for a new screen, full screen, scroll bars
// and their clamping, the sizing limit, auto-scroll, the pointer mark, the visible part and the
// mapping of client points to remote pixels.
#include "core/viewer/viewer_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace qs {
namespace {

// Desktop size used for placement and for the full-screen choice.
constexpr ScreenSize DESKTOP{1280, 1024};
// Width and height the window frame adds around the client: 16 across and 39 down.
constexpr ScreenSize FRAME{16, 39};
// Thickness of each scroll bar, taken out of the client area when a bar is shown.
constexpr int BAR = 17;

// A one-to-one view of a remote screen in a client area (without bars) of the given sizes.
ViewerView OneToOne(ScreenSize remote, ScreenSize area) {
  ViewerView view;
  // The remote size has to be set before TakeNewFormatPlacement. That call gives nothing for a
  // zero-width screen and otherwise consumes the new-format flag. The client area is set last.
  view.SetScrollBarSizes(BAR, BAR);
  view.SetRemoteSize(remote.width, remote.height);
  view.TakeNewFormatPlacement(DESKTOP, FRAME);
  view.SetClientArea(area.width, area.height);
  return view;
}

ViewerView Scaled(ScreenSize remote, ScreenSize area) {
  ViewerView view = OneToOne(remote, area);
  // Same setup, but with the picture fitted to the client instead of shown one to one.
  view.SetScaled(true);
  return view;
}

TEST(ViewerView, NewScreenIsCentredWithinTheMarginsAndNoLargerThanItsPicture) {
  struct Case {
    const char* name;
    ScreenSize desktop, remote;
    WindowPlacement expected;
  };
  // Smaller screens get the remote size plus the frame, 800 + 16 by 600 + 39 = 816 x 639, and a 1
  // x 1 screen gets 17 x 40.
  const Case cases[] = {
      // The client gets exactly the remote size.
      {"smaller", DESKTOP, {800, 600}, {232, 193, 816, 639}},
      // Cut to 20 pixels from the left, top and right edges and 60 from the bottom.
      {"larger", DESKTOP, {1920, 1200}, {20, 20, 1240, 944}},
      {"same size", DESKTOP, {1280, 1024}, {20, 20, 1240, 944}},
      {"tiny", DESKTOP, {1, 1}, {632, 493, 17, 40}},
      // A desktop smaller than its margins still gives a window of one pixel.
      {"tiny desktop", {30, 50}, {800, 600}, {20, 20, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceForNewScreen(c.desktop, c.remote, FRAME), c.expected) << c.name;
  }
}

TEST(ViewerView, APlacementIsDueOncePerFormatWithAScreenOfSomeWidth) {
  // OneToOne already took this format's placement, so after the scroll nothing is pending.
  ViewerView view = OneToOne({1920, 1200}, {800, 600});
  ASSERT_TRUE(view.Scroll(ScrollAxis::kHorizontal, ScrollRequest::kPageForward));
  EXPECT_FALSE(view.TakeNewFormatPlacement(DESKTOP, FRAME));  // applied already

  // A zero-size screen yields no placement, and the flag stays set until a screen with some width
  // arrives.
  view.SetRemoteSize(0, 0);
  EXPECT_FALSE(view.TakeNewFormatPlacement(DESKTOP, FRAME));
  EXPECT_TRUE(view.new_format());

  view.SetRemoteSize(800, 600);
  // Taking the placement clears the flag and returns the scroll position to the origin.
  EXPECT_EQ(view.TakeNewFormatPlacement(DESKTOP, FRAME), (WindowPlacement{232, 193, 816, 639}));
  EXPECT_FALSE(view.new_format());
  EXPECT_EQ(view.scroll(), (ScreenPoint{0, 0}));
}

TEST(ViewerView, FullScreenIsOfferedUnlessASmallerScreenIsShownOneToOne) {
  struct Case {
    ScreenSize remote;
    bool scaled, offered;
  };
  // Traced from the rows: shown one to one, a screen smaller than the desktop in either direction
  // is not offered; scaled, even a small one is.
  const Case cases[] = {
      {{800, 600}, false, false},   {{800, 600}, true, true},
      {{1280, 600}, false, false},  {{1280, 1024}, false, true},
      {{1920, 1200}, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FullScreenOffered(DESKTOP, c.remote, c.scaled), c.offered)
        << c.remote.width << "x" << c.remote.height << (c.scaled ? " scaled" : "");
  }
}

TEST(ViewerView, ScrollBarsAreUsedWhereThePictureDoesNotFit) {
  struct Case {
    const char* name;
    ScreenSize remote, area;
    bool scaled;
    ScrollBarState horizontal, vertical;
  };
  // The fourth value is the visible length once the other bar takes its 17: 800 - 17 = 783 and 600
  // - 17 = 583. In the second row, 1290 fits 1280, but 1290 - 17 = 1273 does not, so the vertical
  // bar forces a horizontal one. In the third row, 1300 - 17 = 1283 still fits.
  const Case cases[] = {
      {"both", {1280, 1024}, {800, 600}, false, {true, 0, 1279, 783, 0}, {true, 0, 1023, 583, 0}},
      // Wide enough without a vertical bar, but not beside one.
      {"needed for the other bar", {1280, 1024}, {1290, 600}, false, {true, 0, 1279, 1273, 0},
       {true, 0, 1023, 583, 0}},
      {"only vertical", {1280, 1024}, {1300, 600}, false, {}, {true, 0, 1023, 600, 0}},
      {"exact fit", {1280, 1024}, {1280, 1024}, false, {}, {}},
      {"scaled", {1280, 1024}, {800, 600}, true, {}, {}},
  };
  for (const Case& c : cases) {
    // Scaled views fit the picture, so they never use a bar.
    const ViewerView view = c.scaled ? Scaled(c.remote, c.area) : OneToOne(c.remote, c.area);
    EXPECT_EQ(view.HorizontalBar(), c.horizontal) << c.name;
    EXPECT_EQ(view.VerticalBar(), c.vertical) << c.name;
  }
}

TEST(ViewerView, ScrollingStopsAtZeroAndAtRemoteSizeLessView) {
  ViewerView view = OneToOne({1280, 1024}, {800, 600});  // view 783 x 583
  const auto h = ScrollAxis::kHorizontal;
  const auto v = ScrollAxis::kVertical;
  // Scroll returns whether the position changed, so a step back at 0 gives false.
  EXPECT_FALSE(view.Scroll(h, ScrollRequest::kLineBack));
  EXPECT_TRUE(view.Scroll(h, ScrollRequest::kLineForward));
  EXPECT_EQ(view.scroll().x, VIEWER_SCROLL_LINE);
  // A thumb position past the end clamps to 1280 - 783 = 497.
  EXPECT_TRUE(view.Scroll(h, ScrollRequest::kThumbPosition, 100000));
  EXPECT_EQ(view.scroll().x, 1280 - 783);
  EXPECT_FALSE(view.Scroll(h, ScrollRequest::kLineForward));
  // A page back is 783, more than 497, so it stops at 0.
  EXPECT_TRUE(view.Scroll(h, ScrollRequest::kPageBack));
  EXPECT_EQ(view.scroll().x, 0);
  // A page forward by 583 clamps to 1024 - 583 = 441.
  EXPECT_TRUE(view.Scroll(v, ScrollRequest::kPageForward));
  EXPECT_EQ(view.scroll().y, 441);
  // Tracking the thumb also clamps, here -5 to 0, and marks the thumb as dragged until kEnd, which
  // moves nothing and so returns false.
  EXPECT_TRUE(view.Scroll(v, ScrollRequest::kThumbTrack, -5));
  EXPECT_EQ(view.scroll().y, 0);
  EXPECT_TRUE(view.thumb_dragging());
  EXPECT_FALSE(view.Scroll(v, ScrollRequest::kEnd));
  EXPECT_FALSE(view.thumb_dragging());

  // A larger window pulls a position at the end back; scaled mode goes to the origin.
  view.Scroll(h, ScrollRequest::kThumbPosition, 497);
  view.Scroll(v, ScrollRequest::kThumbPosition, 441);
  // The larger view lowers the limits to 1280 - 1183 = 97 and 1024 - 983 = 41, pulling both
  // positions back.
  view.SetClientArea(1200, 1000);  // view 1183 x 983
  EXPECT_EQ(view.scroll(), (ScreenPoint{97, 41}));
  // Zooming into scaled mode returns true, resets the scroll and leaves nothing to scroll.
  EXPECT_TRUE(view.ToggleZoom());
  EXPECT_EQ(view.scroll(), (ScreenPoint{0, 0}));
  EXPECT_FALSE(view.Scroll(h, ScrollRequest::kLineForward));
}

TEST(ViewerView, SizingHoldsTheClientToTheRemoteScreenByTheDraggedEdge) {
  // Both bars are in use, since 600 x 400 less a bar is smaller than 800 x 600 each way. The
  // largest window is therefore 800 + 16 + 17 = 833 by 600 + 39 + 17 = 656.
  const ViewerView view = OneToOne({800, 600}, {600, 400});  // both bars in use
  const ScreenRect proposed{100, 100, 1100, 900};
  // Largest window: picture + frame + the bar across.
  EXPECT_EQ(view.LimitSizing(SizingEdge::kBottomRight, proposed, FRAME),
            (ScreenRect{100, 100, 100 + 833, 100 + 656}));
  // Dragging the top-left corner keeps the bottom-right fixed and moves the other edges in.
  EXPECT_EQ(view.LimitSizing(SizingEdge::kTopLeft, proposed, FRAME),
            (ScreenRect{1100 - 833, 900 - 656, 1100, 900}));
  // A proposal within the limit is left as it is, as is any proposal while scaled.
  EXPECT_EQ(view.LimitSizing(SizingEdge::kLeft, {0, 0, 500, 300}, FRAME),
            (ScreenRect{0, 0, 500, 300}));
  EXPECT_EQ(Scaled({800, 600}, {600, 400}).LimitSizing(SizingEdge::kRight, proposed, FRAME),
            proposed);
}

TEST(ViewerView, AutoScrollZonesAreSixPercentOfTheViewAlongEachEdge) {
  ViewerView view = OneToOne({2000, 1000}, {1000, 500});  // view 983 x 483: zones 58 and 28
  struct Case {
    int x, y;
    uint32_t bits;
  };
  // Left is x below 58 and up is y below 28. Right starts at 983 - 58 = 925 and down at 483 - 28 =
  // 455, so (924, 454) lies in no zone.
  const Case cases[] = {
      {57, 200, AUTO_SCROLL_LEFT},  {58, 200, 0},   {925, 200, AUTO_SCROLL_RIGHT},
      {500, 27, AUTO_SCROLL_UP},    {500, 28, 0},   {500, 455, AUTO_SCROLL_DOWN},
      {5, 470, AUTO_SCROLL_LEFT | AUTO_SCROLL_DOWN}, {924, 454, 0},
  };
  for (const Case& c : cases) {
    // The move reports whether any direction is set, and the directions are kept for later ticks.
    EXPECT_EQ(view.AutoScrollPointerMoved(c.x, c.y), c.bits != 0) << c.x << "," << c.y;
    EXPECT_EQ(view.auto_scroll_directions(), c.bits) << c.x << "," << c.y;
  }
  // A view too thin for a zone has none.
  ViewerView thin = OneToOne({2000, 1000}, {30, 30});
  // A 30 x 30 area less the bar leaves 13 pixels, and six percent of that rounds down to 0.
  EXPECT_FALSE(thin.AutoScrollPointerMoved(0, 0));
}

TEST(ViewerView, AutoScrollTicksScrollByLinesOnlyOverTheClientAndWithoutADraggedThumb) {
  ViewerView view = OneToOne({2000, 1000}, {1000, 500});
  view.AutoScrollPointerMoved(0, 0);
  // A tick at the origin pointing up-left cannot move, so it reports false.
  EXPECT_FALSE(view.AutoScrollTick(true));  // already at the top-left
  view.AutoScrollPointerMoved(980, 480);
  // The flag passed to the tick says whether the pointer is over the client; without it, nothing
  // scrolls.
  EXPECT_FALSE(view.AutoScrollTick(false));
  EXPECT_TRUE(view.AutoScrollTick(true));
  EXPECT_EQ(view.scroll(), (ScreenPoint{VIEWER_SCROLL_LINE, VIEWER_SCROLL_LINE}));
  // While the thumb is dragged, ticks are refused. kEnd ends the drag, and the next tick adds a
  // line on each axis: 40 + 20 and 20 + 20.
  view.Scroll(ScrollAxis::kHorizontal, ScrollRequest::kThumbTrack, 40);
  EXPECT_FALSE(view.AutoScrollTick(true));
  view.Scroll(ScrollAxis::kHorizontal, ScrollRequest::kEnd);
  EXPECT_TRUE(view.AutoScrollTick(true));
  EXPECT_EQ(view.scroll(), (ScreenPoint{60, 40}));
  view.SetScaled(true);
  // A scaled view has nothing to scroll, so the tick does nothing.
  EXPECT_FALSE(view.AutoScrollTick(true));
}

TEST(ViewerView, PointerMarkIsCentredOnThePointerInBothModes) {
  ViewerView view = OneToOne({1280, 1024}, {800, 600});
  // No mark exists before the remote pointer has been reported.
  EXPECT_FALSE(view.PointerMarkAt());
  // MoveRemotePointer reports whether the position changed, so repeating the same point gives
  // false.
  EXPECT_TRUE(view.MoveRemotePointer(100, 50));
  EXPECT_FALSE(view.MoveRemotePointer(100, 50));
  view.Scroll(ScrollAxis::kHorizontal, ScrollRequest::kLineForward);
  view.Scroll(ScrollAxis::kVertical, ScrollRequest::kLineForward);
  // One line of scrolling is 20 pixels each way, and the mark is moved back by 8 so that it is
  // centred on the pointer.
  EXPECT_EQ(view.PointerMarkAt(), (ScreenPoint{100 - 20 - 8, 50 - 20 - 8}));

  ViewerView scaled = Scaled({1280, 1024}, {640, 640});  // DrawRect {0, 64, 640, 512}
  // At half scale, (640, 512) lands at (320, 256) in the picture, moved down by the 64-pixel
  // letterbox.
  scaled.MoveRemotePointer(640, 512);
  EXPECT_EQ(scaled.PointerMarkAt(), (ScreenPoint{320 - 8, 64 + 256 - 8}));
}

TEST(ViewerView, ScaledPointsRoundTripWithinOneScaledPixel) {
  struct Case {
    ScreenSize remote, area;
  };
  const Case cases[] = {
      {{1920, 1080}, {640, 640}},  // shrunk, letterboxed
      {{400, 300}, {1000, 800}},   // grown
      {{1366, 768}, {333, 777}},   // odd sizes
      {{1280, 1024}, {3, 500}},    // a sliver
  };
  for (const Case& c : cases) {
    const ViewerView view = Scaled(c.remote, c.area);
    const TileRect draw = view.DrawRect();
    // The allowed error is one scaled pixel measured in remote pixels, rounded up: 1920 over 640
    // allows 3, and a grown picture still allows 1.
    const int slack_x = std::max(1, (c.remote.width + draw.width - 1) / draw.width);
    const int slack_y = std::max(1, (c.remote.height + draw.height - 1) / draw.height);
    for (int x = 0; x < c.remote.width; x += 37) {
      for (int y = 0; y < c.remote.height; y += 41) {
        const auto client = view.MapToClient(x, y);
        ASSERT_TRUE(client);
        const auto back = view.MapToRemote(client->x, client->y);
        ASSERT_TRUE(back);
        EXPECT_LE(std::abs(back->x - x), slack_x) << c.remote.width << " " << x;
        EXPECT_LE(std::abs(back->y - y), slack_y) << c.remote.height << " " << y;
      }
    }
  }
}

TEST(ViewerView, OneToOnePointsAreMovedByTheScrollPosition) {
  ViewerView view = OneToOne({1280, 1024}, {800, 600});
  view.Scroll(ScrollAxis::kVertical, ScrollRequest::kPageForward);
  // One-to-one mapping only adds or subtracts the scroll position, here the vertical page clamped
  // to 441.
  EXPECT_EQ(view.MapToRemote(10, 10), (ScreenPoint{10, 10 + 441}));
  EXPECT_EQ(view.MapToClient(10, 10 + 441), (ScreenPoint{10, 10}));
  // The letterbox maps beyond the remote screen's edge, as the pointer would be there.
  const ViewerView scaled = Scaled({1280, 1024}, {640, 640});
  // Client y 0 is 64 pixels above the letterboxed picture, which at half scale is 128 remote
  // pixels above its top.
  EXPECT_EQ(scaled.MapToRemote(0, 0), (ScreenPoint{0, -128}));
  // Nothing to map to before a screen format, or into a picture without area.
  EXPECT_FALSE(ViewerView().MapToRemote(5, 5));
  EXPECT_FALSE(Scaled({1280, 1024}, {0, 600}).MapToRemote(0, 0));
}

TEST(ViewerView, ATileLandsWhereTheViewShowsIt) {
  ViewerView view = OneToOne({1280, 1024}, {800, 600});
  view.Scroll(ScrollAxis::kVertical, ScrollRequest::kLineForward);
  const TileRect tile{184, 184, 184, 184};
  const TileRect moved = view.ClientPartOf(tile);
  // One line down shifts the tile up by 20 and leaves its size unchanged.
  EXPECT_EQ((std::array{moved.x, moved.y, moved.width, moved.height}),
            (std::array{184, 184 - 20, 184, 184}));
  view.SetClientArea(640, 640);
  view.SetScaled(true);  // DrawRect {0, 64, 640, 512}
  const TileRect scaled = view.ClientPartOf(tile);
  // Halved, the tile would be at 92, 92 + 64 = 156 and 92 wide. The result is one pixel wider on
  // each side: 91 and 155, with size 94.
  EXPECT_EQ((std::array{scaled.x, scaled.y, scaled.width, scaled.height}),
            (std::array{91, 155, 94, 94}));
}

TEST(ViewerView, TheVisiblePartIsTheScrolledViewOrTheWholeScaledScreen) {
  ViewerView view = OneToOne({1280, 1024}, {800, 600});
  view.Scroll(ScrollAxis::kHorizontal, ScrollRequest::kLineForward);
  // The rect is left, top, right, bottom: the scroll position plus the 783 x 583 view.
  EXPECT_EQ(view.VisibleRect(), (ViewRect{20, 0, 20 + 783, 583}));
  // A maximised window larger than the picture shows all of it.
  EXPECT_EQ(OneToOne({800, 600}, {1280, 1024}).VisibleRect(), (ViewRect{0, 0, 800, 600}));
  // A scaled view shows the whole remote screen.
  EXPECT_EQ(Scaled({1280, 1024}, {800, 600}).VisibleRect(), (ViewRect{0, 0, 1280, 1024}));
}

}  // namespace
}  // namespace qs
