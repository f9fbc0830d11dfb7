// The dirty tiles of a TileGrid as (column, row) pairs, for tests of what capture marks.
#pragma once

#include <set>
#include <utility>

#include "core/screen/tile_grid.h"

namespace qs::test {

inline std::set<std::pair<int, int>> DirtyTileSet(const TileGrid& grid) {
  std::set<std::pair<int, int>> dirty;
  for (int row = 0; row < TILE_GRID_SIDE; ++row) {
    for (int column = 0; column < TILE_GRID_SIDE; ++column) {
      if (grid.State(column, row) == TILE_DIRTY) dirty.insert({column, row});
    }
  }
  return dirty;
}

}  // namespace qs::test
