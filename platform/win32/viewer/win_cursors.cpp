#include "platform/win32/viewer/win_cursors.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/base/handles.h"

namespace qs {

namespace {

// The image's rows are stored bottom-up; a bitmap made from top-down bits needs them turned.
constexpr int MASK_ROW_BYTES = CURSOR_BITMAP_WIDTH / 8;
constexpr int COLOUR_ROW_BYTES = CURSOR_BITMAP_WIDTH * 3;

GdiBitmap MakeMask(const CursorImage& image, int rows) {
  uint8_t top_down[MASK_ROW_BYTES * CURSOR_BITMAP_HEIGHT]{};
  // A DDB's rows are word aligned: 4 bytes per 32-pixel row, as stored.
  for (int y = 0; y < rows; ++y) {
    const int stored = CURSOR_BITMAP_HEIGHT - 1 - y;
    for (int b = 0; b < MASK_ROW_BYTES; ++b) {
      top_down[y * MASK_ROW_BYTES + b] = image.MaskBits()[stored * MASK_ROW_BYTES + b];
    }
  }
  return GdiBitmap(CreateBitmap(CURSOR_BITMAP_WIDTH, rows, 1, 1, top_down));
}

GdiBitmap MakeColour(const CursorImage& image) {
  constexpr int kRows = CURSOR_BITMAP_HEIGHT / 2;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = CURSOR_BITMAP_WIDTH;
  info.bmiHeader.biHeight = kRows;  // bottom-up, like the stored bits' top half
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  GdiBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return bitmap;
  // The top rows of a bottom-up 64-row picture are its last 32 stored rows.
  const uint8_t* top_half = image.ColourBits() + kRows * COLOUR_ROW_BYTES;
  std::copy(top_half, top_half + kRows * COLOUR_ROW_BYTES, static_cast<uint8_t*>(bits));
  return bitmap;
}

}  // namespace

CursorHandle WinCursors::LoadPredefinedCursor(int32_t id) {
  return reinterpret_cast<CursorHandle>(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
}

CursorHandle WinCursors::MakeCursor(const CursorImage& image) {
  const bool colour = image.HasColour();
  GdiBitmap mask = MakeMask(image, colour ? CURSOR_BITMAP_HEIGHT / 2 : CURSOR_BITMAP_HEIGHT);
  GdiBitmap colour_bits = colour ? MakeColour(image) : GdiBitmap();
  if (!mask || (colour && !colour_bits)) return 0;
  ICONINFO info{};
  info.fIcon = FALSE;
  info.xHotspot = static_cast<DWORD>(image.HotspotX());
  info.yHotspot = static_cast<DWORD>(image.HotspotY());
  info.hbmMask = mask.get();
  info.hbmColor = colour_bits.get();
  return reinterpret_cast<CursorHandle>(CreateIconIndirect(&info));
}

void WinCursors::DestroyCursor(CursorHandle cursor) {
  if (cursor != 0) ::DestroyCursor(reinterpret_cast<HCURSOR>(cursor));
}

}  // namespace qs
