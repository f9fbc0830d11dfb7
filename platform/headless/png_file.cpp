/*
 * Converts between PNG files and PixelImage through libpng's simplified read and write calls,
 * reporting each failure as a message that starts with the path.
 */
#include "platform/headless/png_file.h"

#include <png.h>

#include <cstring>
#include <vector>

#include "core/screen/tile_layout.h"

namespace qs::headless {

bool ReadPngFile(const std::string& path, PixelImage& image, std::string& error) {
  png_image png;
  // The simplified API wants a zeroed structure with the version set before the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = path + ": " + png.message;
    return false;
  }
  // The product is taken in 64 bits, so a large width times height cannot overflow before the
  // comparison.
  if (png.width == 0 || png.height == 0 || png.width > MAX_SCREEN_SIDE ||
      png.height > MAX_SCREEN_SIDE ||
      static_cast<int64_t>(png.width) * png.height > MAX_SCREEN_PIXELS) {
    error = path + ": a picture of " + std::to_string(png.width) + " x " +
            std::to_string(png.height) + " pixels is larger than a screen";
    // The header was read, so the png_image is freed on this early return.
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_BGRA;  // in memory: blue, green, red, alpha as our pixels hold them
  image.Reset(static_cast<int>(png.width), static_cast<int>(png.height));
  const png_color black{0, 0, 0};
  // A row stride of 0 asks libpng for rows packed back to back, written from Row(0) onwards.
  if (!png_image_finish_read(&png, &black, image.Row(0), 0,
                             nullptr)) {
    error = path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  for (int y = 0; y < image.height(); ++y) {
    uint32_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x) {
      // Compose on black: scale each channel by alpha.
      const uint32_t p = row[x];
      const uint32_t alpha = p >> 24;
      if (alpha == 255) {
        row[x] = p & 0xFFFFFF;
      } else {
        // A channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100; alpha 255 only drops the
        // alpha byte.
        row[x] = PixelRgb(static_cast<uint8_t>(PixelRed(p) * alpha / 255),
                          static_cast<uint8_t>(PixelGreen(p) * alpha / 255),
                          static_cast<uint8_t>(PixelBlue(p) * alpha / 255));
      }
    }
  }
  return true;
}

bool WritePngFile(const std::string& path, const PixelImage& image, std::string& error) {
  if (image.width() <= 0 || image.height() <= 0) {
    error = path + ": no picture to write";
    return false;
  }
  // Three bytes per pixel with rows packed in order, matching the stride of 0 passed below.
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width()) * image.height() * 3);
  size_t i = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uint32_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x) {
      rgb[i++] = PixelRed(row[x]);
      rgb[i++] = PixelGreen(row[x]);
      rgb[i++] = PixelBlue(row[x]);
    }
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    error = path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace qs::headless
