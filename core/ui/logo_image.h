// The logo as the program stores it: an uncompressed 8-bit bitmap file with a full 256-entry
// palette (150 x 110 pixels, 17798 bytes, pixel rows at offset 1078). ReadLogoImage checks the
// file's headers and hands out its palette and pixel rows; the window code builds a bitmap of
// the system's own from them.
// Threading and lifetime: plain functions; a LogoImage points into the file it was read from
// and lives no longer than those bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qs {

inline constexpr int LOGO_WIDTH = 150;
inline constexpr int LOGO_HEIGHT = 110;
inline constexpr std::size_t LOGO_FILE_SIZE = 17798;
inline constexpr std::size_t LOGO_PIXEL_OFFSET = 1078;  // file header, info header, 256 colours

// A palette entry as the file stores it (blue, green, red, 0 from the lowest byte up).
using PaletteEntry = std::uint32_t;
constexpr PaletteEntry MakePaletteEntry(int red, int green, int blue) {
  return static_cast<PaletteEntry>(blue | (green << 8) | (red << 16));
}
// The logo's background; the window code swaps it for the button face.
inline constexpr PaletteEntry LOGO_BACKGROUND = MakePaletteEntry(192, 192, 192);

struct LogoImage {
  int width = 0;
  int height = 0;                       // rows stored bottom-up
  std::array<PaletteEntry, 256> palette{};
  std::span<const std::uint8_t> pixels;  // height rows of width bytes, each padded to 4 bytes
};

// The logo in `file`, or nothing when the file is not an uncompressed bottom-up 8-bit bitmap
// with 256 colours whose pixels start at LOGO_PIXEL_OFFSET and fit in the file.
std::optional<LogoImage> ReadLogoImage(std::span<const std::uint8_t> file);

// Sets every palette entry equal to `from` to `to`; returns how many changed.
int ReplacePaletteEntries(std::array<PaletteEntry, 256>& palette, PaletteEntry from,
                          PaletteEntry to);

}  // namespace qs
