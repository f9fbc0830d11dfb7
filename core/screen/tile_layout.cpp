/*
 * Validates tile geometries, numbers tiles row by row, and moves pixels between an image and tile
 * byte buffers. Make enforces the bounds and ForScreen grows tiles until Make's result fits the
 * grid. Position turns a tile number into its on-screen part. The copy functions write or read
 * that part row by row through TileRowOffset, in 8-bit palette form or 16-bit form.
 */
#include "core/screen/tile_layout.h"

#include <algorithm>
#include <cstring>

#include "core/base/byte_order.h"

namespace qs {
namespace {

// Tile bytes are bottom row first: image row rect.y + j is tile row height - 1 - j.
size_t TileRowOffset(const TileLayout& layout, int j) {
  // With 184-pixel tiles, image row j = 0 lands at offset 183 * 184, which is the last row of the
  // buffer.
  return static_cast<size_t>(layout.tile_height() - 1 - j) * layout.tile_width();
}

}  // namespace

TileLayout::TileLayout(int screen_width, int screen_height, int tile_width, int tile_height)
    : screen_width_(screen_width),
      screen_height_(screen_height),
      tile_width_(tile_width),
      tile_height_(tile_height),
      columns_((screen_width + tile_width - 1) / tile_width),
      rows_((screen_height + tile_height - 1) / tile_height) {}

std::optional<TileLayout> TileLayout::Make(int screen_width, int screen_height, int tile_width,
                                           int tile_height) {
  if (screen_width <= 0 || screen_height <= 0 || screen_width > MAX_SCREEN_SIDE ||
      screen_height > MAX_SCREEN_SIDE ||
      static_cast<int64_t>(screen_width) * screen_height > MAX_SCREEN_PIXELS) {
    return std::nullopt;
  }
  // Because rows hold exactly tile_width pixels, a width that is not a multiple of 4 is rejected,
  // and so is a side above 352.
  if (tile_width < 4 || tile_height < 1 || tile_width > MAX_TILE_SIDE ||
      tile_height > MAX_TILE_SIDE || tile_width % 4 != 0) {
    return std::nullopt;
  }
  return TileLayout(screen_width, screen_height, tile_width, tile_height);
}

std::optional<TileLayout> TileLayout::ForScreen(int screen_width, int screen_height,
                                                int min_tile_width, int min_tile_height) {
  // Both sides grow by 4 at each step. A width that is not a multiple of 4 stays so, and Make
  // rejects it on the first step. Once a side passes 352, Make returns nothing and the loop stops.
  for (int grow = 0;; grow += 4) {
    const auto layout =
        Make(screen_width, screen_height, min_tile_width + grow, min_tile_height + grow);
    if (!layout || layout->FitsGrid()) return layout;
  }
}

// Tiles beyond 400 get no number, even when columns_ * rows_ is larger.
int TileLayout::TileCount() const { return std::min(columns_ * rows_, MAX_TILES); }

TileRect TileLayout::Position(int tile_number) const {
  // Numbers start at 1. On a 1280-wide screen with 184-pixel tiles there are 7 columns, so tile 7
  // is column 6 at x = 1104 and has width min(184, 176) = 176.
  const int column = (tile_number - 1) % columns_;
  const int row = (tile_number - 1) / columns_;
  TileRect rect;
  rect.x = column * tile_width_;
  rect.y = row * tile_height_;
  rect.width = std::min(tile_width_, screen_width_ - rect.x);
  rect.height = std::min(tile_height_, screen_height_ - rect.y);
  return rect;
}

void ReduceTile(const PixelImage& image, const TileRect& rect, const TileLayout& layout,
                const ColourReducer& reducer, uint8_t* tile) {
  // Zeroing first leaves the off-screen part of a partial tile at zero, as the tile format
  // requires.
  std::memset(tile, 0, layout.TilePixels());
  for (int j = 0; j < rect.height; ++j) {
    reducer.ReduceRow(image.Row(rect.y + j) + rect.x, static_cast<size_t>(rect.width),
                      tile + TileRowOffset(layout, j));
  }
}

void ConvertTile16(const PixelImage& image, const TileRect& rect, const TileLayout& layout,
                   uint8_t* tile) {
  std::memset(tile, 0, 2 * layout.TilePixels());
  for (int j = 0; j < rect.height; ++j) {
    const uint32_t* source = image.Row(rect.y + j) + rect.x;
    uint8_t* target = tile + 2 * TileRowOffset(layout, j);
    for (int i = 0; i < rect.width; ++i) StoreU16(target + 2 * i, PixelTo16(source[i]));
  }
}

void ExpandTile(const uint8_t* tile, const TileColourTable& table, const TileRect& rect,
                const TileLayout& layout, PixelImage& image) {
  for (int j = 0; j < rect.height; ++j) {
    const uint8_t* source = tile + TileRowOffset(layout, j);
    uint32_t* target = image.Row(rect.y + j) + rect.x;
    // The mask drops the table entry's top byte, so written pixels are 0x00RRGGBB.
    for (int i = 0; i < rect.width; ++i) target[i] = table[source[i]] & 0xFFFFFF;
  }
}

void ExpandTile16(const uint8_t* tile, const TileRect& rect, const TileLayout& layout,
                  PixelImage& image) {
  for (int j = 0; j < rect.height; ++j) {
    const uint8_t* source = tile + 2 * TileRowOffset(layout, j);
    uint32_t* target = image.Row(rect.y + j) + rect.x;
    for (int i = 0; i < rect.width; ++i) target[i] = PixelFrom16(LoadU16(source + 2 * i));
  }
}

}  // namespace qs
