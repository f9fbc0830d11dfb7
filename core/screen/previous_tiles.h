// The last version of every tile each side holds, by tile number 1 to 400: the 8-bit tile bytes
// and, separately, the 16-bit ones. A tile never used reads as zero; deltas apply to it.
// Not thread-safe: one per encoder or decoder, used on that one's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/screen/tile_layout.h"

namespace qs {

class PreviousTiles {
 public:
  explicit PreviousTiles(size_t tile_pixels = 0) { Reset(tile_pixels); }

  // Empties the store and sets the size of one tile in pixels.
  void Reset(size_t tile_pixels) {
    tile_pixels_ = tile_pixels;
    low_.assign(MAX_TILES, {});
    high_.assign(MAX_TILES, {});
  }
  void Clear() { Reset(tile_pixels_); }

  // True once tile n (1 to MAX_TILES) has 8-bit bytes of its own; before that it is zero.
  bool HasLow(int tile_number) const { return !low_[tile_number - 1].empty(); }
  // The tile's 8-bit bytes (TilePixels), or its 16-bit little-endian words (2 x TilePixels),
  // zero-filled on first use.
  uint8_t* Low(int tile_number) { return Get(low_, tile_number, tile_pixels_); }
  uint8_t* High(int tile_number) { return Get(high_, tile_number, 2 * tile_pixels_); }

 private:
  static uint8_t* Get(std::vector<std::vector<uint8_t>>& tiles, int tile_number, size_t bytes) {
    auto& tile = tiles[tile_number - 1];
    if (tile.empty()) tile.assign(bytes, 0);
    return tile.data();
  }

  size_t tile_pixels_ = 0;
  std::vector<std::vector<uint8_t>> low_;
  std::vector<std::vector<uint8_t>> high_;
};

}  // namespace qs
