#include "core/screen/frame_compare.h"

#include <algorithm>
#include <cstring>

namespace qs {

void CompareFrames(const FramePair& frames, int tile_width, int tile_height,
                   std::vector<ChangedTile>& out) {
  out.clear();
  if (frames.width <= 0 || frames.height <= 0 || tile_width <= 0 || tile_height <= 0) return;
  const int columns = (frames.width + tile_width - 1) / tile_width;
  std::vector<bool> found_in_band(static_cast<size_t>(columns));
  int band = -1;  // the tile row the flags above belong to
  const size_t row_bytes = sizeof(uint32_t) * static_cast<size_t>(frames.width);
  for (int y = 0; y < frames.height; ++y) {
    const uint32_t* current = frames.current_first_row + y * frames.row_step;
    const uint32_t* previous = frames.previous_first_row + y * frames.row_step;
    if (y / tile_height != band) {
      band = y / tile_height;
      std::fill(found_in_band.begin(), found_in_band.end(), false);
    }
    if (std::memcmp(current, previous, row_bytes) == 0) continue;
    for (int column = 0; column < columns; ++column) {
      if (found_in_band[static_cast<size_t>(column)]) continue;
      const int left = column * tile_width;
      const int right = std::min(left + tile_width, frames.width);
      if (std::memcmp(current + left, previous + left,
                      sizeof(uint32_t) * static_cast<size_t>(right - left)) == 0) {
        continue;
      }
      int x = left;
      while (current[x] == previous[x]) ++x;
      found_in_band[static_cast<size_t>(column)] = true;
      out.push_back({column, band, {x, y}});
    }
  }
}

}  // namespace qs
