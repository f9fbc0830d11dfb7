// Reduces 32-bit pixels to indexes of a TileColourTable through a lookup table built once per
// table. Immutable after construction: Reduce may run on several threads at once.
//
// The rule, exact for every 24-bit colour:
//  1. a pixel whose colour is in the table takes the lowest index holding that colour;
//  2. any other pixel takes the entry nearest (squared distance over red, green and blue, lowest
//     index on ties) to the centre of its 8x8x8 colour cell, (v & 0xF8) + 4 in each channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/screen/palette.h"

namespace qs {

class ColourReducer {
 public:
  explicit ColourReducer(const TileColourTable& table);

  uint8_t Reduce(uint32_t pixel) const {
    const uint16_t entry = cells_[CellOf(pixel)];
    if (entry < PALETTE_SIZE) return static_cast<uint8_t>(entry);
    return ReduceInSharedCell(entry - PALETTE_SIZE, pixel & 0xFFFFFF);
  }
  // Reduces `count` pixels; runs of one colour cost one lookup.
  void ReduceRow(const uint32_t* pixels, size_t count, uint8_t* indexes) const;

  const TileColourTable& table() const { return table_; }

 private:
  // A cell that holds table colours: the exact colours in it, then the cell's nearest entry.
  struct SharedCell {
    uint32_t first_exact;  // into exact_
    uint32_t exact_count;
    uint8_t nearest;
  };
  struct ExactColour {
    uint32_t colour;
    uint8_t index;
  };

  static uint32_t CellOf(uint32_t pixel) {
    return ((pixel >> 9) & 0x7C00) | ((pixel >> 6) & 0x03E0) | ((pixel >> 3) & 0x001F);
  }
  uint8_t ReduceInSharedCell(size_t cell, uint32_t colour) const;
  void FillNearestEntries();

  TileColourTable table_;
  // Per 15-bit cell: the index, or PALETTE_SIZE + n for shared cell n.
  std::vector<uint16_t> cells_;
  std::vector<SharedCell> shared_;
  std::vector<ExactColour> exact_;
};

}  // namespace qs
