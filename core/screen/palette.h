// The shared 256-colour palette of 8-bit tiles: the stored base palette, its adaptation to the
// customer's system colours, and the colour table both sides build from it.
// Plain values and pure functions; safe to use from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qs {

constexpr int PALETTE_SIZE = 256;
constexpr int MAX_SYSTEM_COLOURS = 31;

// One palette entry: red, green, blue, flags (always 0 here).
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

using Palette = std::array<PaletteEntry, PALETTE_SIZE>;

// Up to 31 distinct colours the customer's screen uses for its system elements.
struct SystemColourSet {
  std::array<PaletteEntry, MAX_SYSTEM_COLOURS> colours{};
  int count = 0;

  // Adds the colour unless it is already in the set or the set is full.
  void Add(PaletteEntry colour);
};

// The palette as the program stores it: a RIFF palette file ("RIFF", size, "PAL ", "data", size,
// version 0x0300, count 256, 256 entries), kept as lines of hexadecimal text.
std::string_view BasePaletteText();
// Parses RIFF palette text as BasePaletteText holds it; nothing when it is not a whole
// 256-entry palette.
std::optional<Palette> ParseRiffPaletteText(std::string_view hex_lines);
// The base palette: a 6x6x6 colour cube in entries 0 to 215 (steps of 51), black above.
Palette BasePalette();

// Places each system colour not already in the palette over the nearest entry not yet replaced
// (sum of channel distances, lowest index on ties). Entry 0 is never replaced. Both sides run
// this on a freshly loaded base palette, so their palettes agree.
void AdaptPalette(Palette& palette, const SystemColourSet& colours);

// The colour table of 8-bit tile bitmaps, as 32-bit pixels (0x00RRGGBB). Entry i is palette
// entry i's bytes read in the order blue, green, red, reserved, so the palette's red and blue
// trade places here; both sides build it this way and the table's colours are the ones shown.
using TileColourTable = std::array<uint32_t, PALETTE_SIZE>;
TileColourTable MakeTileColourTable(const Palette& palette);

}  // namespace qs
