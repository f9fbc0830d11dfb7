/*
 * Checks an in-memory bitmap file's headers, then reads its size, palette and pixel rows into a
 * LogoImage whose pixels still point into the file. ReplacePaletteEntries then recolours that
 * palette.
 */
#include "core/ui/logo_image.h"

#include "core/base/byte_order.h"

namespace qs {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

}  // namespace

std::optional<LogoImage> ReadLogoImage(std::span<const std::uint8_t> file) {
  if (file.size() < LOGO_PIXEL_OFFSET) return std::nullopt;
  const std::uint8_t* p = file.data();
  const std::uint8_t* info = p + kFileHeaderSize;
  // Requires the "BM" signature, pixels at LOGO_PIXEL_OFFSET, a 40-byte info header, one plane, 8
  // bits per pixel and no compression.
  const bool headers_fit = p[0] == 'B' && p[1] == 'M' && LoadU32(p + 10) == LOGO_PIXEL_OFFSET &&
                           LoadU32(info) == kInfoHeaderSize && LoadU16(info + 12) == 1 &&
                           LoadU16(info + 14) == 8 && LoadU32(info + 16) == kUncompressed;
  const std::uint32_t colours_used = LoadU32(info + 32);
  // A colour count of 0 means the full 256 for 8-bit images, so both values allow all 256 palette
  // entries to be read.
  if (!headers_fit || (colours_used != 0 && colours_used != 256)) return std::nullopt;

  LogoImage image;
  image.width = LoadI32(info + 4);
  image.height = LoadI32(info + 8);
  // A negative height (top-down rows) is rejected. The 4096 cap keeps stride times height small.
  if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096) {
    return std::nullopt;
  }
  // Rows are padded to 4 bytes: width 150 gives stride 152, and 152 x 110 = 16720 bytes, which
  // ends exactly at 17798.
  const std::size_t stride = (static_cast<std::size_t>(image.width) + 3) & ~std::size_t{3};
  const std::size_t pixel_bytes = stride * static_cast<std::size_t>(image.height);
  // This subtraction cannot wrap because the first check guarantees size >= LOGO_PIXEL_OFFSET.
  if (file.size() - LOGO_PIXEL_OFFSET < pixel_bytes) return std::nullopt;
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    // The mask clears the reserved top byte so entries compare equal to MakePaletteEntry values.
    image.palette[i] = LoadU32(info + kInfoHeaderSize + 4 * i) & 0x00FFFFFFu;
  }
  image.pixels = file.subspan(LOGO_PIXEL_OFFSET, pixel_bytes);
  return image;
}

int ReplacePaletteEntries(std::array<PaletteEntry, 256>& palette, PaletteEntry from,
                          PaletteEntry to) {
  int changed = 0;
  for (PaletteEntry& entry : palette) {
    if (entry == from) {
      entry = to;
      ++changed;
    }
  }
  return changed;
}

}  // namespace qs
