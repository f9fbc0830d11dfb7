// Cursors made from received images: a monochrome cursor (AND over XOR mask) and a colour cursor
// keep their hot spot and come out as cursors of the image's size; the red of a colour image
// survives.
#include "platform/win32/viewer/win_cursors.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {
namespace {

struct MadeCursor {
  ICONINFO info{};
  BITMAP mask{};
  ~MadeCursor() {
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  }
};

TEST(WinCursors, MakeCursorKeepsTheHotSpotAndTheImagesKind) {
  for (const bool colour : {false, true}) {
    CursorImage image;
    image.SetHotspot(5, 7);
    image.SetHasColour(colour);
    for (int b = 0; b < 128; ++b) image.MaskBits()[b] = 0xFF;  // AND mask: transparent
    if (colour) {
      // The picture's top-left pixel is red: the first pixel of the last stored row.
      uint8_t* top_left = image.ColourBits() + 63 * CURSOR_BITMAP_WIDTH * 3;
      top_left[2] = 255;
    }
    WinCursors cursors;
    const CursorHandle made = cursors.MakeCursor(image);
    ASSERT_NE(made, 0u) << colour;
    MadeCursor check;
    ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(made), &check.info));
    EXPECT_FALSE(check.info.fIcon);
    EXPECT_EQ(check.info.xHotspot, 5u);
    EXPECT_EQ(check.info.yHotspot, 7u);
    EXPECT_EQ(check.info.hbmColor != nullptr, colour);
    GetObjectW(check.info.hbmMask, sizeof check.mask, &check.mask);
    EXPECT_EQ(check.mask.bmWidth, 32);
    EXPECT_EQ(check.mask.bmHeight, colour ? 32 : 64);
    if (colour) {
      MemoryDC dc;
      SelectObjectScope select(dc.get(), check.info.hbmColor);
      EXPECT_EQ(GetPixel(dc.get(), 0, 0), RGB(255, 0, 0));
    }
    cursors.DestroyCursor(made);
  }
}

}  // namespace
}  // namespace qs
