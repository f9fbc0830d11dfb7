// PNG files for the headless client and the export tool (libpng's simplified API).
// Pure functions; safe on any thread.
#pragma once

#include <string>

#include "core/screen/pixel_image.h"

namespace qs::headless {

// Reads a PNG file of any colour type into 0x00RRGGBB pixels (alpha composed on black).
// Refuses pictures larger than a screen may be (tile_layout.h bounds). False with `error`.
bool ReadPngFile(const std::string& path, PixelImage& image, std::string& error);
// Writes the pixels as an 8-bit RGB PNG file. False with `error`.
bool WritePngFile(const std::string& path, const PixelImage& image, std::string& error);

}  // namespace qs::headless
