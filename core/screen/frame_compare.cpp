#include "core/screen/frame_compare.h"

#include <algorithm>

namespace qs {
namespace {

// Whether two runs of pixels are equal. Blocks of pixels are folded with XOR and OR, a loop the
// compiler unrolls and vectorises, so that the comparison runs at memory speed whatever the C
// library's memcmp does (Wine's goes byte by byte, at a quarter of that).
bool SamePixels(const uint32_t* a, const uint32_t* b, size_t count) {
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    uint32_t differ = 0;
    for (size_t k = 0; k < kBlock; ++k) differ |= a[i + k] ^ b[i + k];
    if (differ != 0) return false;
  }
  for (; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

void CompareFrames(const FramePair& frames, int tile_width, int tile_height,
                   std::vector<ChangedTile>& out) {
  out.clear();
  if (frames.width <= 0 || frames.height <= 0 || tile_width <= 0 || tile_height <= 0) return;
  const int columns = (frames.width + tile_width - 1) / tile_width;
  std::vector<bool> found_in_band(static_cast<size_t>(columns));
  int band = -1;  // the tile row the flags above belong to
  const size_t width = static_cast<size_t>(frames.width);
  for (int y = 0; y < frames.height; ++y) {
    const uint32_t* current = frames.current_first_row + y * frames.row_step;
    const uint32_t* previous = frames.previous_first_row + y * frames.row_step;
    if (y / tile_height != band) {
      band = y / tile_height;
      std::fill(found_in_band.begin(), found_in_band.end(), false);
    }
    if (SamePixels(current, previous, width)) continue;
    for (int column = 0; column < columns; ++column) {
      if (found_in_band[static_cast<size_t>(column)]) continue;
      const int left = column * tile_width;
      const int right = std::min(left + tile_width, frames.width);
      if (SamePixels(current + left, previous + left, static_cast<size_t>(right - left))) continue;
      int x = left;
      while (current[x] == previous[x]) ++x;
      found_in_band[static_cast<size_t>(column)] = true;
      out.push_back({column, band, {x, y}});
    }
  }
}

}  // namespace qs
