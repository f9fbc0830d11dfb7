// ReadCursorImage (declared in gdi_screen.h): a cursor's icon information as CursorImage bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/win32/screen/gdi_screen.h"

namespace qs {
namespace {

// Reads `bitmap` at `bits_per_pixel` into a 32 x 64 bottom-up picture of that depth whose top
// rows it fills (a 32 x 32 bitmap takes the top half), cutting wider or taller bitmaps.
void CopyIntoTop(HDC dc, HBITMAP bitmap, WORD bits_per_pixel, uint8_t* destination) {
  BITMAP shape{};
  if (GetObjectW(bitmap, sizeof shape, &shape) == 0 || shape.bmWidth <= 0 || shape.bmHeight <= 0) {
    return;
  }
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof info.header;
  info.header.biWidth = shape.bmWidth;
  info.header.biHeight = shape.bmHeight;  // bottom-up
  info.header.biPlanes = 1;
  info.header.biBitCount = bits_per_pixel;
  info.header.biCompression = BI_RGB;
  const size_t source_stride =
      ((static_cast<size_t>(shape.bmWidth) * bits_per_pixel + 31) / 32) * 4;
  std::vector<uint8_t> source(source_stride * static_cast<size_t>(shape.bmHeight));
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(shape.bmHeight), source.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == 0) {
    return;
  }
  const size_t stride = static_cast<size_t>(CURSOR_BITMAP_WIDTH) * bits_per_pixel / 8;
  const int rows = std::min<int>(shape.bmHeight, CURSOR_BITMAP_HEIGHT);
  for (int i = 0; i < rows; ++i) {
    const uint8_t* from =
        source.data() + static_cast<size_t>(shape.bmHeight - rows + i) * source_stride;
    uint8_t* to = destination + static_cast<size_t>(CURSOR_BITMAP_HEIGHT - rows + i) * stride;
    std::memcpy(to, from, std::min(stride, source_stride));
  }
}

}  // namespace

std::optional<CursorImage> ReadCursorImage(HCURSOR cursor) {
  ICONINFO icon{};
  if (cursor == nullptr || !GetIconInfo(cursor, &icon)) return std::nullopt;
  const GdiBitmap mask(icon.hbmMask);
  const GdiBitmap colour(icon.hbmColor);
  CursorImage image;
  image.SetHotspot(static_cast<int>(icon.xHotspot), static_cast<int>(icon.yHotspot));
  WindowDC screen(nullptr);
  if (mask) CopyIntoTop(screen.get(), mask.get(), 1, image.MaskBits());
  if (colour) {
    CopyIntoTop(screen.get(), colour.get(), 24, image.ColourBits());
    image.SetHasColour(true);
  }
  return image;
}

}  // namespace qs
