/*
 * Builds bitmap files byte by byte and checks three things: ReadLogoImage accepts the well-formed
 * file, it refuses a file with any one header field spoiled, and ReplacePaletteEntries swaps every
 * palette entry that holds the background colour. MakeFile is the common starting point. Every
 * test either reads its file as built or changes one field first, so each refusal case differs
 * from an accepted file in exactly one respect.
 */
#include "core/ui/logo_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/byte_order.h"

namespace qs {
namespace {

// A well-formed 8-bit bitmap file of `width` x `height` pixels, palette entry i = (i, 0, i),
// with the grey background in entries 7 and 200 and pixel bytes counting up.
std::vector<std::uint8_t> MakeFile(int width, int height) {
  // Rows are padded to a multiple of four bytes, so width 5 gives a stride of 8. The file size
  // below and the expected pixel sizes in the tests rest on this rounding.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> file(LOGO_PIXEL_OFFSET + stride * height);
  file[0] = 'B';
  file[1] = 'M';
  // The file header holds the total size at byte 2 and the offset of the pixel data at byte 10.
  // The 40-byte info header follows at byte 14.
  StoreU32(&file[2], static_cast<uint32_t>(file.size()));
  StoreU32(&file[10], LOGO_PIXEL_OFFSET);
  std::uint8_t* info = &file[14];
  StoreU32(info, 40);
  StoreU32(info + 4, static_cast<uint32_t>(width));
  StoreU32(info + 8, static_cast<uint32_t>(height));
  StoreU16(info + 12, 1);
  StoreU16(info + 14, 8);
  // Compression at info + 16 stays zero. The colour count of 256 is the field that the 16-colour
  // and zero-count tests change.
  StoreU32(info + 32, 256);
  // The palette fills the 1024 bytes after the info header, four bytes per entry.
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry entry = (i == 7 || i == 200) ? LOGO_BACKGROUND : MakePaletteEntry(i, 0, i);
    StoreU32(info + 40 + 4 * i, entry);
  }
  // Each pixel byte is the low byte of its own offset, so the bytes count up and wrap at 256.
  for (std::size_t i = LOGO_PIXEL_OFFSET; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
  return file;
}

TEST(LogoImage, ReadsPaletteAndPaddedRowsOfAWellFormedFile) {
  const std::vector<std::uint8_t> file = MakeFile(LOGO_WIDTH, LOGO_HEIGHT);
  ASSERT_EQ(file.size(), LOGO_FILE_SIZE);
  std::optional<LogoImage> image = ReadLogoImage(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, LOGO_WIDTH);
  EXPECT_EQ(image->height, LOGO_HEIGHT);
  EXPECT_EQ(image->palette[5], MakePaletteEntry(5, 0, 5));
  EXPECT_EQ(image->palette[7], LOGO_BACKGROUND);
  // The pixels point into the input buffer rather than into a copy, so the file vector must
  // outlive the image.
  EXPECT_EQ(image->pixels.data(), file.data() + LOGO_PIXEL_OFFSET);
  // 152 bytes per row is LOGO_WIDTH rounded up to a multiple of four.
  EXPECT_EQ(image->pixels.size(), 152u * LOGO_HEIGHT);
}

TEST(LogoImage, RefusesFilesItCannotShow) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
  };
  // Each case spoils one field of an otherwise accepted file, and its text names the case in a
  // failure message.
  const Case cases[] = {
      {"not a bitmap", [](auto& f) { f[0] = 'X'; }},
      {"pixels elsewhere", [](auto& f) { StoreU32(&f[10], 1024 + 54 + 4); }},
      {"older info header", [](auto& f) { StoreU32(&f[14], 12); }},
      {"24 bits", [](auto& f) { StoreU16(&f[14 + 14], 24); }},
      {"4 bits", [](auto& f) { StoreU16(&f[14 + 14], 4); }},
      {"run-length coded", [](auto& f) { StoreU32(&f[14 + 16], 1); }},
      {"16 colours", [](auto& f) { StoreU32(&f[14 + 32], 16); }},
      {"top-down rows", [](auto& f) { StoreU32(&f[14 + 8], static_cast<uint32_t>(-110)); }},
      {"no width", [](auto& f) { StoreU32(&f[14 + 4], 0); }},
      {"rows cut short", [](auto& f) { f.pop_back(); }},
      {"only headers", [](auto& f) { f.resize(LOGO_PIXEL_OFFSET - 1); }},
      {"taller than the file", [](auto& f) { StoreU32(&f[14 + 8], 111); }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = MakeFile(LOGO_WIDTH, LOGO_HEIGHT);
    c.spoil(file);
    EXPECT_FALSE(ReadLogoImage(file)) << c.what;
  }
  // An empty buffer is refused as well, since it has no header to read.
  EXPECT_FALSE(ReadLogoImage({}));
}

TEST(LogoImage, ColourCountZeroMeansAllAndOddWidthsArePadded) {
  std::vector<std::uint8_t> file = MakeFile(5, 3);
  // A colour count of zero is read as a full 256-entry palette, as in the bitmap format.
  StoreU32(&file[14 + 32], 0);
  std::optional<LogoImage> image = ReadLogoImage(file);
  ASSERT_TRUE(image);
  // Width 5 is padded to 8 bytes, times 3 rows.
  EXPECT_EQ(image->pixels.size(), 8u * 3);
}

TEST(LogoImage, ReplacesEveryBackgroundEntryAndNothingElse) {
  std::optional<LogoImage> image = ReadLogoImage(MakeFile(5, 3));
  ASSERT_TRUE(image);
  const PaletteEntry face = MakePaletteEntry(240, 240, 240);
  // MakeFile put the background only in entries 7 and 200, hence a count of 2.
  EXPECT_EQ(ReplacePaletteEntries(image->palette, LOGO_BACKGROUND, face), 2);
  EXPECT_EQ(image->palette[7], face);
  EXPECT_EQ(image->palette[200], face);
  EXPECT_EQ(image->palette[192], MakePaletteEntry(192, 0, 192));
}

}  // namespace
}  // namespace qs
