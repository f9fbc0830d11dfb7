/*
 * Keeps one atomic state per tile, plus counters of dirty and sent-low tiles. Each change first
 * swaps a state by compare-exchange and then updates the counters through Count, so a tile is
 * counted once whichever thread wins.
 */
#include "core/screen/tile_grid.h"

#include <algorithm>

namespace qs {

void TileGrid::Reset(int screen_width, int screen_height, int tile_width, int tile_height) {
  for (auto& state : states_) state.store(TILE_CLEAN);
  dirty_tiles_ = 0;
  pending_refinement_ = 0;
  screen_width_ = std::max(screen_width, 0);
  screen_height_ = std::max(screen_height, 0);
  tile_width_ = std::max(tile_width, 1);
  tile_height_ = std::max(tile_height, 1);
  // Ceiling division: a 1280-pixel screen with 184-pixel tiles gives (1280 + 183) / 184 = 7
  // columns, the last one partial.
  columns_ = (screen_width_ + tile_width_ - 1) / tile_width_;
}

// Clean tiles have no counter, so a move to or from TILE_CLEAN changes only the other state's
// count.
void TileGrid::Count(int32_t state, int delta) {
  if (state == TILE_DIRTY) dirty_tiles_ += delta;
  if (state == TILE_SENT_LOW) pending_refinement_ += delta;
}

void TileGrid::MarkRect(int left, int top, int right, int bottom) {
  left = std::clamp(left, 0, screen_width_);
  right = std::clamp(right, 0, screen_width_);
  top = std::clamp(top, 0, screen_height_);
  bottom = std::clamp(bottom, 0, screen_height_);
  if (left >= right || top >= bottom) return;
  // The (right - 1) is there because right is exclusive; columns and rows beyond 50 are cut off
  // here.
  const int last_column = std::min((right - 1) / tile_width_, TILE_GRID_SIDE - 1);
  const int last_row = std::min((bottom - 1) / tile_height_, TILE_GRID_SIDE - 1);
  for (int row = top / tile_height_; row <= last_row; ++row) {
    for (int column = left / tile_width_; column <= last_column; ++column) {
      // Keeps the tile number row * columns_ + column + 1 within 400.
      if (row * columns_ + column < MAX_TILES) MarkTile(column, row);
    }
  }
}

void TileGrid::MarkTile(int column, int row) {
  auto& state = states_[Index(column, row)];
  int32_t seen = state.load();
  // A failed weak exchange reloads seen; an already dirty tile ends the loop without touching the
  // counters.
  while (seen != TILE_DIRTY) {
    if (state.compare_exchange_weak(seen, TILE_DIRTY)) {
      Count(seen, -1);
      Count(TILE_DIRTY, +1);
      return;
    }
  }
}

bool TileGrid::Transition(int column, int row, int32_t from, int32_t to) {
  int32_t expected = from;
  if (!states_[Index(column, row)].compare_exchange_strong(expected, to)) return false;
  Count(from, -1);
  Count(to, +1);
  return true;
}

int32_t TileGrid::TakeForRefinement(int column, int row) {
  auto& state = states_[Index(column, row)];
  int32_t seen = state.load();
  while (seen != TILE_CLEAN) {
    if (state.compare_exchange_weak(seen, TILE_CLEAN)) {
      Count(seen, -1);
      return seen;
    }
  }
  return TILE_CLEAN;
}

}  // namespace qs
