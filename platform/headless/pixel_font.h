// A 5 x 7 pixel font of upper-case letters, digits and a few signs, for the text the
// synthetic desktop draws. Lower-case letters draw as upper-case; other characters as blanks.
// Pure functions; safe on any thread.
#pragma once

#include <string_view>

#include "core/screen/pixel_image.h"

namespace qs::headless {

constexpr int GLYPH_WIDTH = 5;
constexpr int GLYPH_HEIGHT = 7;
constexpr int GLYPH_ADVANCE = 6;

// Draws `text` with its top left at (x, y), each font pixel `scale` screen pixels wide and
// high, clipped to the image. Returns the x after the last character.
int DrawText(PixelImage& image, int x, int y, std::string_view text, uint32_t colour,
             int scale = 1);

}  // namespace qs::headless
