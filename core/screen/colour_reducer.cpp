#include "core/screen/colour_reducer.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/screen/pixel_image.h"

namespace qs {
namespace {

constexpr int CELL_COUNT = 1 << 15;
// Cells are grouped into blocks of 4 x 4 x 4 to find the few entries that can be nearest.
constexpr int BLOCK_CELLS = 4;
constexpr int BLOCKS = 32 / BLOCK_CELLS;

int CellCentre(int cell_level) { return cell_level * 8 + 4; }

// Squared distance from v to the nearest and the farthest of [low, high], along one channel.
int NearSquare(int v, int low, int high) {
  const int d = v < low ? low - v : v > high ? v - high : 0;
  return d * d;
}
int FarSquare(int v, int low, int high) {
  const int d = v - low > high - v ? v - low : high - v;
  return d * d;
}

}  // namespace

// Every cell of a block has its nearest entry among the block's candidates: the entries whose
// nearest possible distance to the block is within the smallest farthest distance of any entry.
// Candidates keep index order, so the lowest index still wins a tie.
void ColourReducer::FillNearestEntries() {
  std::vector<uint8_t> candidates;
  for (int block = 0; block < BLOCKS * BLOCKS * BLOCKS; ++block) {
    const int base[3] = {block / (BLOCKS * BLOCKS) * BLOCK_CELLS,
                         block / BLOCKS % BLOCKS * BLOCK_CELLS, block % BLOCKS * BLOCK_CELLS};
    int low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = CellCentre(base[axis]);
      high[axis] = CellCentre(base[axis] + BLOCK_CELLS - 1);
    }
    auto channels = [this](int i) {
      return std::array<int, 3>{PixelRed(table_[i]), PixelGreen(table_[i]), PixelBlue(table_[i])};
    };
    int threshold = 1 << 30;
    for (int i = 0; i < PALETTE_SIZE; ++i) {
      const auto c = channels(i);
      int far = 0;
      for (int axis = 0; axis < 3; ++axis) far += FarSquare(c[axis], low[axis], high[axis]);
      threshold = std::min(threshold, far);
    }
    candidates.clear();
    for (int i = 0; i < PALETTE_SIZE; ++i) {
      const auto c = channels(i);
      int near = 0;
      for (int axis = 0; axis < 3; ++axis) near += NearSquare(c[axis], low[axis], high[axis]);
      if (near <= threshold) candidates.push_back(static_cast<uint8_t>(i));
    }
    for (int r = base[0]; r < base[0] + BLOCK_CELLS; ++r) {
      for (int g = base[1]; g < base[1] + BLOCK_CELLS; ++g) {
        for (int b = base[2]; b < base[2] + BLOCK_CELLS; ++b) {
          int best = candidates.front(), best_distance = 1 << 30;
          for (uint8_t i : candidates) {
            const int dr = PixelRed(table_[i]) - CellCentre(r);
            const int dg = PixelGreen(table_[i]) - CellCentre(g);
            const int db = PixelBlue(table_[i]) - CellCentre(b);
            const int d = dr * dr + dg * dg + db * db;
            if (d < best_distance) {
              best = i;
              best_distance = d;
            }
          }
          cells_[(r << 10) | (g << 5) | b] = static_cast<uint16_t>(best);
        }
      }
    }
  }
}

ColourReducer::ColourReducer(const TileColourTable& table) : table_(table), cells_(CELL_COUNT) {
  for (auto& entry : table_) entry &= 0xFFFFFF;
  FillNearestEntries();
  // Cells holding table colours get the exact colours, lowest index first, for rule 1.
  std::vector<int> shared_of(CELL_COUNT, -1);
  std::vector<std::vector<ExactColour>> lists;
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    const uint32_t cell = CellOf(table_[i]);
    if (shared_of[cell] < 0) {
      shared_of[cell] = static_cast<int>(lists.size());
      lists.emplace_back();
    }
    auto& list = lists[shared_of[cell]];
    bool seen = false;
    for (const auto& exact : list) seen = seen || exact.colour == table_[i];
    if (!seen) list.push_back({table_[i], static_cast<uint8_t>(i)});
  }
  for (uint32_t cell = 0; cell < CELL_COUNT; ++cell) {
    if (shared_of[cell] < 0) continue;
    const auto& list = lists[shared_of[cell]];
    shared_.push_back({static_cast<uint32_t>(exact_.size()), static_cast<uint32_t>(list.size()),
                       static_cast<uint8_t>(cells_[cell])});
    exact_.insert(exact_.end(), list.begin(), list.end());
    cells_[cell] = static_cast<uint16_t>(PALETTE_SIZE + shared_.size() - 1);
  }
}

uint8_t ColourReducer::ReduceInSharedCell(size_t cell, uint32_t colour) const {
  const SharedCell& shared = shared_[cell];
  for (uint32_t i = 0; i < shared.exact_count; ++i) {
    const ExactColour& exact = exact_[shared.first_exact + i];
    if (exact.colour == colour) return exact.index;
  }
  return shared.nearest;
}

void ColourReducer::ReduceRow(const uint32_t* pixels, size_t count, uint8_t* indexes) const {
  size_t i = 0;
  while (i < count) {
    const uint32_t pixel = pixels[i];
    const uint8_t index = Reduce(pixel);
    indexes[i++] = index;
    while (i < count && pixels[i] == pixel) indexes[i++] = index;
  }
}

}  // namespace qs
