/*
 * Tests the palette chain a screen encoder builds on: the base palette and its text parser, the
 * placing of system colours onto nearby entries, the colour table made from the palette, and the
 * reducer that maps any pixel to an index in that table. A palette runs through AdaptPalette, then
 * MakeTileColourTable, then ColourReducer, and the reducer is checked against a slow reference
 * rule. The 16-bit pixel packing is checked too.
 */
#include "core/screen/palette.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/screen/colour_reducer.h"
#include "core/screen/pixel_image.h"
#include "core/screen/tile_layout.h"

namespace qs {
namespace {

TEST(BasePalette, IsTheColourCubeThenBlack) {
  const Palette palette = BasePalette();
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    // Index i splits as 36r + 6g + b, each part stepping by 51: i = 43 gives 51, 51, 51 and i =
    // 215 gives 255, 255, 255; entries from 216 on stay zero.
    const PaletteEntry expected =
        i < 216 ? PaletteEntry{static_cast<uint8_t>(51 * (i / 36)),
                               static_cast<uint8_t>(51 * ((i / 6) % 6)),
                               static_cast<uint8_t>(51 * (i % 6)), 0}
                : PaletteEntry{};
    EXPECT_EQ(palette[i], expected) << i;
  }
}

TEST(BasePalette, ParserRefusesBrokenText) {
  const std::string good(BasePaletteText());
  EXPECT_TRUE(ParseRiffPaletteText(good));
  std::string bad_digit = good;
  bad_digit[100] = 'G';
  std::string wrong_count = good;
  wrong_count.replace(good.find("00030001"), 8, "00030002");  // version 0x0300, count 0x0200
  std::string not_riff = good;
  not_riff[1] = '3';
  // Each broken variant must be refused: a truncated text, a changed ending and an empty string as
  // well as the three edits.
  for (const std::string& text : {bad_digit, wrong_count, not_riff, good.substr(0, 2000),
                                  good.substr(0, good.size() - 2) + "\n", std::string()}) {
    EXPECT_FALSE(ParseRiffPaletteText(text)) << text.substr(0, 40);
  }
}

TEST(TileColourTable, TradesRedAndBlue) {
  Palette palette = BasePalette();
  palette[7] = {10, 20, 30, 0};
  const TileColourTable table = MakeTileColourTable(palette);
  EXPECT_EQ(table[7], PixelRgb(30, 20, 10));
  EXPECT_EQ(table[1], PixelRgb(51, 0, 0));  // palette entry 1 is blue 51
}

TEST(AdaptPalette, PlacesSystemColoursOnNearestFreeEntries) {
  struct Case {
    const char* name;
    std::vector<PaletteEntry> colours;
    std::vector<std::pair<int, PaletteEntry>> changed;  // every entry that must differ from base
  };
  const std::vector<Case> cases = {
      {"white is already there", {{255, 255, 255, 0}}, {}},
      {"nearest entry", {{212, 208, 200, 0}}, {{172, {212, 208, 200, 0}}}},  // was 204,204,204
      {"second colour takes the next free entry",
       {{212, 208, 200, 0}, {210, 206, 202, 0}},
       {{172, {212, 208, 200, 0}}, {208, {210, 206, 202, 0}}}},  // 208 is 255,204,204: d=49
      {"dark red", {{30, 0, 0, 0}}, {{36, {30, 0, 0, 0}}}},
      // Entry 0 wins the tie with the blacks above the cube, and is never replaced.
      {"near black is not placed", {{1, 1, 1, 0}, {4, 4, 4, 0}}, {}},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh base palette, so only its own colours can move entries.
    SystemColourSet set;
    for (const auto& colour : c.colours) set.Add(colour);
    Palette palette = BasePalette();
    AdaptPalette(palette, set);
    Palette expected = BasePalette();
    for (const auto& [index, entry] : c.changed) expected[index] = entry;
    EXPECT_EQ(palette, expected) << c.name;
  }
}

TEST(SystemColourSet, KeepsDistinctColoursUpToThirtyOne) {
  SystemColourSet set;
  // i % 35 gives 35 distinct reds over 40 adds; the count stops at the limit and ignores the
  // repeats.
  for (int i = 0; i < 40; ++i) set.Add({static_cast<uint8_t>(i % 35), 0, 0, 0});
  EXPECT_EQ(set.count, MAX_SYSTEM_COLOURS);
  set = {};
  set.Add({1, 2, 3, 0});
  set.Add({1, 2, 3, 0});
  EXPECT_EQ(set.count, 1);
}

// The rule the reducer promises, computed the slow way.
uint8_t ReferenceReduce(const TileColourTable& table, uint32_t pixel) {
  // The reserved top byte never affects the result.
  pixel &= 0xFFFFFF;
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    // An exact match returns the lowest index holding that colour.
    if ((table[i] & 0xFFFFFF) == pixel) return static_cast<uint8_t>(i);
  }
  // Otherwise each channel moves to the centre of its 8-wide cell: 13 becomes 8 + 4 = 12.
  const int red = (PixelRed(pixel) & 0xF8) + 4, green = (PixelGreen(pixel) & 0xF8) + 4,
            blue = (PixelBlue(pixel) & 0xF8) + 4;
  int best = 0, best_distance = 1 << 30;
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    const int dr = PixelRed(table[i]) - red, dg = PixelGreen(table[i]) - green,
              db = PixelBlue(table[i]) - blue;
    // The strict comparison keeps the lowest index among equally near entries.
    if (dr * dr + dg * dg + db * db < best_distance) {
      best = i;
      best_distance = dr * dr + dg * dg + db * db;
    }
  }
  return static_cast<uint8_t>(best);
}

TEST(ColourReducer, FollowsItsRuleExactly) {
  SystemColourSet set;
  for (const PaletteEntry& colour : std::vector<PaletteEntry>{
           {212, 208, 200, 0}, {10, 36, 106, 0}, {128, 128, 128, 0}, {192, 192, 192, 0},
           {196, 196, 196, 0}, {58, 110, 165, 0}, {236, 233, 216, 0}}) {
    set.Add(colour);
  }
  Palette palette = BasePalette();
  AdaptPalette(palette, set);
  const TileColourTable table = MakeTileColourTable(palette);
  const ColourReducer reducer(table);

  std::vector<uint32_t> probes;
  for (uint32_t colour : table) {  // table colours and their neighbours in the same cells
    for (int d = -5; d <= 5; ++d) {
      // Red rises and blue falls by d, wrapping through the uint8_t casts.
      probes.push_back(PixelRgb(static_cast<uint8_t>(PixelRed(colour) + d), PixelGreen(colour),
                                static_cast<uint8_t>(PixelBlue(colour) - d)));
    }
  }
  std::mt19937 random(7);
  // The fixed seed makes the probes the same on every run.
  for (int i = 0; i < 50000; ++i) probes.push_back(random() | 0xFF000000u);  // reserved byte set
  for (uint32_t pixel : probes) {
    ASSERT_EQ(reducer.Reduce(pixel), ReferenceReduce(table, pixel)) << std::hex << pixel;
  }
  std::vector<uint8_t> row(probes.size());
  // The row form must agree with Reduce pixel by pixel.
  reducer.ReduceRow(probes.data(), probes.size(), row.data());
  for (size_t i = 0; i < probes.size(); ++i) ASSERT_EQ(row[i], reducer.Reduce(probes[i]));
}

TEST(HighColourPixels, PutBlueLowestAndWidenByRepeatingBits) {
  // Five bits per channel: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
  EXPECT_EQ(PixelTo16(PixelRgb(255, 0, 0)), 0x7C00);
  EXPECT_EQ(PixelTo16(PixelRgb(0, 255, 0)), 0x03E0);
  EXPECT_EQ(PixelTo16(PixelRgb(0, 0, 255)), 0x001F);
  // Each channel keeps its top five bits: 15 >> 3 = 1, 7 >> 3 = 0, 8 >> 3 = 1.
  EXPECT_EQ(PixelTo16(PixelRgb(15, 7, 8)), (1 << 10) | (0 << 5) | 1);
  EXPECT_EQ(PixelFrom16(0x7C00), PixelRgb(255, 0, 0));
  EXPECT_EQ(PixelFrom16(0x0001), PixelRgb(0, 0, 8));
  // Widening repeats the top bits: green 16 becomes 16 << 3 | 16 >> 2 = 132.
  EXPECT_EQ(PixelFrom16(0x0210), PixelRgb(0, 132, 132));
}

}  // namespace
}  // namespace qs
