// Cursor images read through GDI, and the banner that covers the customer bar.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/win32/screen/banner_cover.h"
#include "platform/win32/screen/gdi_screen.h"

namespace qs {
namespace {

bool MaskBit(const CursorImage& image, int x, int memory_row) {
  return (image.MaskBits()[memory_row * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
}

// A monochrome cursor keeps its hot spot and its AND mask above its XOR mask, rows bottom-up.
TEST(CursorImageReader, MonochromeCursorMaskAndHotSpot) {
  std::array<uint8_t, 128> and_plane;
  std::array<uint8_t, 128> xor_plane{};
  and_plane.fill(0xFF);
  for (int y = 4; y < 12; ++y) {
    and_plane[static_cast<size_t>(y * 4)] = 0x0F;  // pixels 0 to 3 of rows 4 to 11 drawn
    xor_plane[static_cast<size_t>(y * 4)] = y % 2 == 0 ? 0xF0 : 0x00;
  }
  HCURSOR cursor =
      CreateCursor(GetModuleHandleW(nullptr), 5, 7, 32, 32, and_plane.data(), xor_plane.data());
  ASSERT_NE(cursor, nullptr);
  const std::optional<CursorImage> image = ReadCursorImage(cursor);
  DestroyCursor(cursor);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->HotspotX(), 5);
  EXPECT_EQ(image->HotspotY(), 7);
  EXPECT_FALSE(image->HasColour());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool and_bit = (and_plane[static_cast<size_t>(y * 4 + x / 8)] & (0x80 >> (x % 8))) != 0;
      const bool xor_bit = (xor_plane[static_cast<size_t>(y * 4 + x / 8)] & (0x80 >> (x % 8))) != 0;
      // Bitmap row y is memory row 63 - y (AND plane); the XOR plane follows 32 rows lower.
      ASSERT_EQ(MaskBit(*image, x, 63 - y), and_bit) << x << "," << y;
      ASSERT_EQ(MaskBit(*image, x, 31 - y), xor_bit) << x << "," << y;
    }
  }
}

TEST(CursorImageReader, SystemCursorsDifferAndAnUnreadableOneGivesNothing) {
  const std::optional<CursorImage> arrow =
      ReadCursorImage(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  const std::optional<CursorImage> ibeam =
      ReadCursorImage(LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));
  ASSERT_TRUE(arrow.has_value());
  ASSERT_TRUE(ibeam.has_value());
  EXPECT_FALSE(*arrow == *ibeam);
  // The arrow points from its top-left corner; the I-beam's hot spot is half-way down its stem.
  EXPECT_LT(arrow->HotspotX(), 8);
  EXPECT_LT(arrow->HotspotY(), 8);
  EXPECT_GT(ibeam->HotspotY(), 4);
  EXPECT_FALSE(ReadCursorImage(nullptr).has_value());
}

// The bar's area is filled with its background colour and the banner text drawn over it in
// white on red; the rest of the picture stays.
TEST(BannerCover, FillsTheBarAndDrawsTheText) {
  BannerCover cover;
  EXPECT_FALSE(cover.CustomerBarRect().has_value());
  const ScreenRect bar{400, 0, 880, 40};
  cover.SetBar(bar, RGB(51, 204, 255));
  ASSERT_EQ(cover.CustomerBarRect(), bar);
  CaptureImage image(1280, 100);
  cover.PaintBanner(image, PlanBanner(bar));

  const Banner banner = PlanBanner(bar);
  EXPECT_EQ(image.At(402, 2), PixelRgb(51, 204, 255));
  EXPECT_EQ(image.At(399, 2), 0u);
  EXPECT_EQ(image.At(402, 39), PixelRgb(51, 204, 255));  // down to the bar's last row
  EXPECT_EQ(image.At(402, 40), 0u);
  int red = 0;
  int white = 0;
  for (int y = bar.top; y < bar.bottom; ++y) {
    for (int x = bar.left; x < bar.right; ++x) {
      red += image.At(x, y) == banner.text_background;
      white += image.At(x, y) == banner.text_colour;
    }
  }
  EXPECT_GT(red, 1000);
  EXPECT_GT(white, 50);
  EXPECT_EQ(image.At(640, 60), 0u);

  cover.SetBar(std::nullopt, RGB(0, 0, 0));
  EXPECT_FALSE(cover.CustomerBarRect().has_value());
}

}  // namespace
}  // namespace qs
