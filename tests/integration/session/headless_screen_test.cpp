// The headless screens: the latency beacon through palette reduction, windows-only clipping,
// and pictures shown in turn.
#include <gtest/gtest.h>

#include <chrono>

#include "core/screen/colour_reducer.h"
#include "core/screen/palette.h"
#include "platform/headless/image_screen.h"
#include "platform/headless/latency_beacon.h"
#include "platform/headless/synthetic_screen.h"
#include "tests/support/wait.h"

namespace qs::headless {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessScreen, LatencyBeaconSurvivesPaletteReductionAndRefusesTornCells) {
  SyntheticScreenOptions options;
  options.animate = false;
  SyntheticScreen screen(options);
  PixelImage frame = screen.Frame();
  const auto drawn = ReadLatencyBeacon(frame);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_LE(WallClockMillis() - *drawn, 60'000u);

  Palette palette = BasePalette();
  AdaptPalette(palette, ClassicSystemColours());
  const ColourReducer reducer(MakeTileColourTable(palette));
  for (int y = 0; y < frame.height(); ++y) {
    for (int x = 0; x < frame.width(); ++x) frame.At(x, y) = reducer.table()[reducer.Reduce(frame.At(x, y))];
  }
  EXPECT_EQ(ReadLatencyBeacon(frame), drawn);

  // Half of a cell from another frame: no beacon rather than a wrong time.
  const uint32_t flipped = frame.At(BEACON_LEFT, BEACON_TOP) == 0 ? PixelRgb(255, 255, 255) : 0;
  frame.At(BEACON_LEFT, BEACON_TOP) = flipped;
  EXPECT_FALSE(ReadLatencyBeacon(frame).has_value());
}

TEST(HeadlessScreen, WindowsOnlyClipKeepsWindowsAndFillsTheDesktop) {
  SyntheticScreenOptions options;
  options.animate = false;
  options.beacon = false;
  SyntheticScreen screen(options);
  CaptureImage image(1280, 800);
  screen.ApplyCaptureClip(image, true);
  // The editor window (at 90, 70 in the frame of time 0) stays; the bare desktop does not.
  const WindowAtPoint editor = screen.TopLevelWindowAt(100, 100);
  ASSERT_EQ(editor.kind, WindowAtPoint::Kind::kWindow);
  EXPECT_NE(editor.rect.right, 1280);
  EXPECT_EQ(image.At(5, 400), DESKTOP_COLOUR);
  EXPECT_EQ(screen.ReadImagePixel(image, 5, 400), INVALID_COLOUR);
  EXPECT_NE(screen.ReadImagePixel(image, 100, 100), INVALID_COLOUR);
  screen.CopyToImage(image, {0, 0, 1280, 800});
  const PixelImage frame = screen.Frame();
  EXPECT_EQ(image.At(100, 100), frame.At(100, 100));
  EXPECT_EQ(image.At(5, 400), DESKTOP_COLOUR);  // outside the clip nothing is copied

  screen.ApplyCaptureClip(image, false);
  EXPECT_EQ(screen.ReadImagePixel(image, 5, 400), image.At(5, 400));
  screen.CopyToImage(image, {0, 0, 1280, 800});
  EXPECT_EQ(image.At(5, 400), frame.At(5, 400));
}

TEST(HeadlessScreen, PicturesAreShownInTurnAndASingleOneStays) {
  std::vector<PixelImage> pictures;
  for (uint8_t shade : {10, 200}) {
    PixelImage picture(64, 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 64; ++x) picture.At(x, y) = PixelRgb(shade, shade, shade);
    }
    pictures.push_back(picture);
  }
  ImageScreen single({pictures[0]}, 20ms);
  ImageScreen both(pictures, 20ms);
  EXPECT_EQ(both.Size().width, 64);
  // Frames change as they are taken.
  const auto shows = [&both](uint32_t colour) {
    both.CaptureFrame();
    return both.ReadScreenPixel(1, 1) == colour;
  };
  EXPECT_TRUE(test::WaitUntil([&] { return shows(PixelRgb(200, 200, 200)); }));
  // Back at the first picture: a whole turn has passed, for the single picture too.
  EXPECT_TRUE(test::WaitUntil([&] { return shows(PixelRgb(10, 10, 10)); }));
  single.CaptureFrame();
  EXPECT_EQ(single.ReadScreenPixel(1, 1), PixelRgb(10, 10, 10));
}

}  // namespace
}  // namespace qs::headless
