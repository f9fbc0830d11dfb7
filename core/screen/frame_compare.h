// Frame comparison: finds every tile in which two pictures of the screen differ, so that a
// change is found whatever a sparse sampling grid happens to touch. Rows are compared whole
// first (an unchanged row costs one pass over its pixels), then tile by tile; a tile already
// found is not looked at again. A whole 1280 x 1024 screen compares in well under a millisecond.
// Pure functions on caller-owned pixels; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/screen/screen_port.h"

namespace qs {

// Two frames of the same size. Row y of a frame starts at `first_row + y * row_step` (pixels),
// so that bottom-up bitmaps (negative step) compare without copying.
struct FramePair {
  const uint32_t* current_first_row = nullptr;
  const uint32_t* previous_first_row = nullptr;
  ptrdiff_t row_step = 0;
  int width = 0;
  int height = 0;
};

// Appends to `out` each tile (of tile_width x tile_height, numbered by column and row from the
// top left) in which the frames differ, with its first differing pixel (top-most row, then
// left-most), in the order the tiles are first found. `out` is cleared first.
void CompareFrames(const FramePair& frames, int tile_width, int tile_height,
                   std::vector<ChangedTile>& out);

}  // namespace qs
