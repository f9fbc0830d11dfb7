/*
 * Builds the 256-colour palette both sides share and the colour table derived from it.
 * BasePaletteText joins the stored hex lines once, ParseRiffPaletteText turns such text into bytes
 * and checks the RIFF header, version and entry count before copying the entries, and BasePalette
 * parses that text once and returns copies of the result. AdaptPalette then overwrites entries
 * with the customer's system colours, and MakeTileColourTable turns the adapted palette into
 * 32-bit pixels.
 */
#include "core/screen/palette.h"

#include <cstdlib>
#include <string>

#include "core/base/byte_order.h"
#include "core/screen/pixel_image.h"

namespace qs {
namespace {

// RIFF palette file of the base palette, 34 bytes to a line.
constexpr const char* kBasePaletteLines[] = {
    "524946461004000050414C2064617461040400000003000100000000000033000000",
    "6600000099000000CC000000FF00003300000033330000336600003399000033CC00",
    "0033FF00006600000066330000666600006699000066CC000066FF00009900000099",
    "330000996600009999000099CC000099FF0000CC000000CC330000CC660000CC9900",
    "00CCCC0000CCFF0000FF000000FF330000FF660000FF990000FFCC0000FFFF003300",
    "00003300330033006600330099003300CC003300FF00333300003333330033336600",
    "333399003333CC003333FF00336600003366330033666600336699003366CC003366",
    "FF00339900003399330033996600339999003399CC003399FF0033CC000033CC3300",
    "33CC660033CC990033CCCC0033CCFF0033FF000033FF330033FF660033FF990033FF",
    "CC0033FFFF00660000006600330066006600660099006600CC006600FF0066330000",
    "6633330066336600663399006633CC006633FF006666000066663300666666006666",
    "99006666CC006666FF00669900006699330066996600669999006699CC006699FF00",
    "66CC000066CC330066CC660066CC990066CCCC0066CCFF0066FF000066FF330066FF",
    "660066FF990066FFCC0066FFFF00990000009900330099006600990099009900CC00",
    "9900FF00993300009933330099336600993399009933CC009933FF00996600009966",
    "330099666600996699009966CC009966FF0099990000999933009999660099999900",
    "9999CC009999FF0099CC000099CC330099CC660099CC990099CCCC0099CCFF0099FF",
    "000099FF330099FF660099FF990099FFCC0099FFFF00CC000000CC003300CC006600",
    "CC009900CC00CC00CC00FF00CC330000CC333300CC336600CC339900CC33CC00CC33",
    "FF00CC660000CC663300CC666600CC669900CC66CC00CC66FF00CC990000CC993300",
    "CC996600CC999900CC99CC00CC99FF00CCCC0000CCCC3300CCCC6600CCCC9900CCCC",
    "CC00CCCCFF00CCFF0000CCFF3300CCFF6600CCFF9900CCFFCC00CCFFFF00FF000000",
    "FF003300FF006600FF009900FF00CC00FF00FF00FF330000FF333300FF336600FF33",
    "9900FF33CC00FF33FF00FF660000FF663300FF666600FF669900FF66CC00FF66FF00",
    "FF990000FF993300FF996600FF999900FF99CC00FF99FF00FFCC0000FFCC3300FFCC",
    "6600FFCC9900FFCCCC00FFCCFF00FFFF0000FFFF3300FFFF6600FFFF9900FFFFCC00",
    "FFFFFF00000000000000000000000000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000000000000000000",
};

// Five 4-byte fields: the tag at 0, the size at 4, the two type tags at 8 and 12, and the data
// size at 16.
constexpr size_t RIFF_PALETTE_HEADER = 20;  // "RIFF", size, "PAL ", "data", size
// 20 header bytes, 4 for version and count, and 4 per entry: 20 + 4 + 1024 = 1048 bytes at least.
constexpr size_t RIFF_PALETTE_BYTES = RIFF_PALETTE_HEADER + 4 + 4 * PALETTE_SIZE;

// Any character that is not a hex digit gives -1, which makes the parser reject the whole text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void SystemColourSet::Add(PaletteEntry colour) {
  // Flags are cleared before the comparison, so colours differing only in flags count as the same
  // colour.
  colour.flags = 0;
  for (int i = 0; i < count; ++i) {
    if (colours[i] == colour) return;
  }
  // Once 31 colours are held, further new colours are dropped without notice.
  if (count < MAX_SYSTEM_COLOURS) colours[count++] = colour;
}

std::string_view BasePaletteText() {
  // Built on the first call only; each line gets a newline, which the parser skips.
  static const std::string text = [] {
    std::string joined;
    for (const char* line : kBasePaletteLines) {
      joined += line;
      joined += '\n';
    }
    return joined;
  }();
  return text;
}

std::optional<Palette> ParseRiffPaletteText(std::string_view hex_lines) {
  Bytes file;
  // Holds the pending high nibble, or -1 between bytes; the digits "1F" give the byte 0x1F.
  int high = -1;
  for (char c : hex_lines) {
    // Line breaks and spaces are skipped anywhere, even between the two digits of one byte.
    if (c == '\n' || c == '\r' || c == ' ') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      file.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  // An odd number of digits leaves a nibble pending and is rejected; bytes beyond 1048 are
  // accepted and ignored.
  if (high >= 0 || file.size() < RIFF_PALETTE_BYTES) return std::nullopt;
  // The compare at offset 8 checks both type tags at once; the size fields at 4 and 16 are not
  // checked.
  if (file.compare(0, 4, "RIFF") != 0 || file.compare(8, 8, "PAL data") != 0) return std::nullopt;
  const ByteReader reader(file);
  uint16_t version = 0, count = 0;
  reader.U16(RIFF_PALETTE_HEADER + 0, version);  // palVersion
  reader.U16(RIFF_PALETTE_HEADER + 2, count);    // palNumEntries
  if (version != 0x0300 || count != PALETTE_SIZE) return std::nullopt;
  Palette palette;
  const unsigned char* entries = reader.data() + RIFF_PALETTE_HEADER + 4;
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    // Each entry takes 4 bytes in the order red, green, blue, flags.
    palette[i] = {entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], entries[4 * i + 3]};
  }
  return palette;
}

Palette BasePalette() {
  // Parsed on the first call only; every call returns a copy of the same palette.
  static const Palette base = *ParseRiffPaletteText(BasePaletteText());
  return base;
}

void AdaptPalette(Palette& palette, const SystemColourSet& colours) {
  // Marks entries already overwritten, so that no two system colours can land on the same entry.
  std::array<bool, PALETTE_SIZE> replaced{};
  const int count = colours.count < MAX_SYSTEM_COLOURS ? colours.count : MAX_SYSTEM_COLOURS;
  for (int s = 0; s < count; ++s) {
    const PaletteEntry& colour = colours.colours[s];
    int best = -1;
    // Larger than the largest possible distance, 3 x 255 = 765, so any entry not yet replaced
    // beats it.
    int best_distance = 1000;
    bool present = false;
    for (int p = 0; p < PALETTE_SIZE; ++p) {
      const int d = std::abs(palette[p].green - colour.green) +
                    std::abs(palette[p].red - colour.red) + std::abs(palette[p].blue - colour.blue);
      // An exact match anywhere, replaced entries included, means the colour is already available.
      if (d == 0) {
        present = true;
        break;
      }
      // The strict comparison keeps the lowest index when distances tie.
      if (!replaced[p] && d < best_distance) {
        best = p;
        best_distance = d;
      }
    }
    // A colour whose nearest free entry is entry 0 is not placed at all; -1 means every entry has
    // been replaced.
    if (present || best <= 0) continue;
    palette[best] = colour;
    replaced[best] = true;
  }
}

TileColourTable MakeTileColourTable(const Palette& palette) {
  TileColourTable table;
  for (int i = 0; i < PALETTE_SIZE; ++i) {
    // The entry's bytes red, green, blue read as blue, green, red.
    table[i] = PixelRgb(palette[i].blue, palette[i].green, palette[i].red);
  }
  return table;
}

}  // namespace qs
