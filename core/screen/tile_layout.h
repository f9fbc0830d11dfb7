// The geometry of tiles on a screen and the byte layout of one tile, shared by the encoder and
// the decoder. Tile bytes are always a whole tile of TileWidth x TileHeight pixels, bottom row
// first; the screen's part of a tile fills its top-left corner and the rest is zero.
// Plain values and pure functions; safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/screen/colour_reducer.h"
#include "core/screen/palette.h"
#include "core/screen/pixel_image.h"

namespace qs {

constexpr int TILE_WIDTH = 184;
constexpr int TILE_HEIGHT = 184;
constexpr int DEFAULT_SCREEN_WIDTH = 1280;
constexpr int DEFAULT_SCREEN_HEIGHT = 1024;
// Tile numbers run from 1; tiles beyond 400 have no stored previous version and are not sent.
constexpr int MAX_TILES = 400;
// Tiles in a row or a column of the customer's TileGrid.
constexpr int MAX_TILES_PER_SIDE = 51;

// Bounds on a geometry, so that one received from a peer cannot drive huge allocations. A tile
// side of 352 lets every screen within the screen bounds fit 400 tiles (the largest need 340),
// and keeps the stores of previous tiles near the size of the screen itself.
constexpr int MAX_TILE_SIDE = 352;
constexpr int MAX_SCREEN_SIDE = 16384;
constexpr int64_t MAX_SCREEN_PIXELS = 40'000'000;

struct TileRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class TileLayout {
 public:
  // 1280 x 1024 with 184 x 184 tiles: the geometry before a screen format arrives.
  TileLayout() : TileLayout(DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT, TILE_WIDTH, TILE_HEIGHT) {}
  // Nothing when a side is not positive or above its bound, or the tile width is not a multiple
  // of 4 (tile rows carry no filler bytes).
  static std::optional<TileLayout> Make(int screen_width, int screen_height, int tile_width,
                                        int tile_height);
  // The customer's layout: tiles of at least the given size, grown 4 pixels a side at a time
  // until the screen fits the TileGrid (51 tiles a row and a column) and 400 tiles, so that
  // every tile can be sent. Nothing when no tile within the bounds makes it fit.
  static std::optional<TileLayout> ForScreen(int screen_width, int screen_height,
                                             int min_tile_width, int min_tile_height);

  int screen_width() const { return screen_width_; }
  int screen_height() const { return screen_height_; }
  int tile_width() const { return tile_width_; }
  int tile_height() const { return tile_height_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  size_t TilePixels() const { return static_cast<size_t>(tile_width_) * tile_height_; }
  // Tile numbers 1 to TileCount() have a position: row by row from the top left.
  int TileCount() const;
  // True when every tile position has a number up to 400 and a place in the TileGrid.
  bool FitsGrid() const {
    return columns_ <= MAX_TILES_PER_SIDE && rows_ <= MAX_TILES_PER_SIDE &&
           columns_ * rows_ <= MAX_TILES;
  }
  int TileNumber(int column, int row) const { return row * columns_ + column + 1; }
  // The on-screen part of tile n (1 <= n <= TileCount()).
  TileRect Position(int tile_number) const;

  friend bool operator==(const TileLayout&, const TileLayout&) = default;

 private:
  TileLayout(int screen_width, int screen_height, int tile_width, int tile_height);

  int screen_width_;
  int screen_height_;
  int tile_width_;
  int tile_height_;
  int columns_;
  int rows_;
};

// 16-bit tile pixels: 5 bits each of red, green and blue, blue lowest; channels are truncated.
constexpr uint16_t PixelTo16(uint32_t pixel) {
  return static_cast<uint16_t>(((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x03E0) |
                               ((pixel >> 3) & 0x001F));
}
// Widens each 5-bit channel to 8 bits by repeating its top bits.
constexpr uint32_t PixelFrom16(uint16_t value) {
  const uint32_t red = (value >> 10) & 31, green = (value >> 5) & 31, blue = value & 31;
  return PixelRgb(static_cast<uint8_t>(red << 3 | red >> 2), static_cast<uint8_t>(green << 3 | green >> 2),
                  static_cast<uint8_t>(blue << 3 | blue >> 2));
}

// Tile bytes from the image's pixels under `rect` (which must lie inside the image).
// `tile` holds layout.TilePixels() bytes (8-bit) or twice that (16-bit, little-endian words).
void ReduceTile(const PixelImage& image, const TileRect& rect, const TileLayout& layout,
                const ColourReducer& reducer, uint8_t* tile);
void ConvertTile16(const PixelImage& image, const TileRect& rect, const TileLayout& layout,
                   uint8_t* tile);
// Writes the on-screen part of tile bytes into the image at `rect` (which must lie inside it).
void ExpandTile(const uint8_t* tile, const TileColourTable& table, const TileRect& rect,
                const TileLayout& layout, PixelImage& image);
void ExpandTile16(const uint8_t* tile, const TileRect& rect, const TileLayout& layout,
                  PixelImage& image);

}  // namespace qs
