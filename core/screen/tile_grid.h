// TileGrid: the state of every tile of the customer's screen, with the counters kept beside it.
// Room for 51 x 51 tiles, stored row by row with a stride of 51; tiles beyond it, and tiles
// numbered beyond 400 (which are never sent), are not tracked: marks on them are dropped.
// Thread-safe: the capture thread (encoder) and the receive thread (input marks) both change
// states; each change is one atomic transition that keeps the counters in step.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/screen/tile_layout.h"

namespace qs {

enum TileState : int32_t {
  TILE_CLEAN = 0,      // the support side holds this content
  TILE_DIRTY = -1,     // to be captured and sent
  TILE_SENT_LOW = -2,  // sent with the palette; a 16-bit refinement is due in high colour
};

constexpr int TILE_GRID_SIDE = MAX_TILES_PER_SIDE;

class TileGrid {
 public:
  // All tiles clean, for a screen of the given size cut into tiles of the given size.
  void Reset(int screen_width, int screen_height, int tile_width, int tile_height);

  int32_t State(int column, int row) const { return states_[Index(column, row)].load(); }
  // Every tracked tile that intersects [left, right) x [top, bottom), clamped to the screen,
  // becomes dirty.
  void MarkRect(int left, int top, int right, int bottom);
  void MarkTile(int column, int row);
  // Moves the tile from `from` to `to` if it is still in `from`; false otherwise.
  bool Transition(int column, int row, int32_t from, int32_t to);
  // Makes a dirty or sent-low tile clean; returns the state it had (TILE_CLEAN if none).
  int32_t TakeForRefinement(int column, int row);

  int DirtyTiles() const { return dirty_tiles_.load(); }
  int PendingRefinement() const { return pending_refinement_.load(); }

 private:
  static int Index(int column, int row) { return row * TILE_GRID_SIDE + column; }
  void Count(int32_t state, int delta);

  std::array<std::atomic<int32_t>, TILE_GRID_SIDE * TILE_GRID_SIDE> states_{};
  std::atomic<int> dirty_tiles_{0};
  std::atomic<int> pending_refinement_{0};
  int screen_width_ = 0;
  int screen_height_ = 0;
  int tile_width_ = 1;
  int tile_height_ = 1;
  int columns_ = 0;
};

}  // namespace qs
