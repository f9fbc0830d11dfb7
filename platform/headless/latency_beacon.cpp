/*
 * Encodes a millisecond time as a 32 x 2 grid of black or white cells and decodes it again, with a
 * 16-bit check that rejects torn or altered cells.
 */
#include "platform/headless/latency_beacon.h"

#include <algorithm>
#include <chrono>

namespace qs::headless {
namespace {

constexpr uint32_t BLACK = PixelRgb(0, 0, 0);
constexpr uint32_t WHITE = PixelRgb(255, 255, 255);

uint64_t WithCheck(uint64_t millis) {
  millis &= 0xFFFFFFFFFFFFull;
  // The check XORs the three 16-bit pieces of the 48-bit time with each other and a fixed
  // constant, then fills the top 16 bits; a time of 0x000100020003 folds to zero, leaving just the
  // constant.
  const uint64_t check = ((millis ^ (millis >> 16) ^ (millis >> 32)) & 0xFFFF) ^ 0xA5C3;
  return millis | (check << 48);
}

}  // namespace

ScreenRect LatencyBeaconRect(ScreenPoint origin) {
  return {origin.x, origin.y, origin.x + BEACON_COLUMNS * BEACON_CELL,
          origin.y + BEACON_ROWS * BEACON_CELL};
}

uint64_t WallClockMillis() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

void DrawLatencyBeacon(PixelImage& image, uint64_t millis, ScreenPoint origin) {
  const ScreenRect area = LatencyBeaconRect(origin);
  // A beacon that would not fit whole is not drawn: at the default origin the image must be at
  // least 136 x 12 pixels.
  if (area.left < 0 || area.top < 0 || area.right > image.width() || area.bottom > image.height()) {
    return;
  }
  const uint64_t bits = WithCheck(millis);
  for (int cell = 0; cell < BEACON_COLUMNS * BEACON_ROWS; ++cell) {
    const uint32_t colour = (bits >> cell) & 1 ? WHITE : BLACK;
    // Cell n holds bit n, with cells 0 to 31 forming the top row left to right, so the second row
    // carries the time's top 16 bits and the check.
    const int left = area.left + (cell % BEACON_COLUMNS) * BEACON_CELL;
    const int top = area.top + (cell / BEACON_COLUMNS) * BEACON_CELL;
    for (int y = top; y < top + BEACON_CELL; ++y) {
      for (int x = left; x < left + BEACON_CELL; ++x) image.At(x, y) = colour;
    }
  }
}

uint32_t SnapToBeaconColour(uint32_t pixel) {
  const uint8_t low = std::min({PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel)});
  const uint8_t high = std::max({PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel)});
  // Dark if no channel exceeds 0x30, light if none is below 0xD0: (0xE0, 0xF8, 0xF0) becomes
  // white.
  if (high <= 0x30) return BLACK;
  if (low >= 0xD0) return WHITE;
  return pixel & 0xFFFFFF;
}

std::optional<uint64_t> ReadLatencyBeacon(const PixelImage& image, ScreenPoint origin) {
  const ScreenRect area = LatencyBeaconRect(origin);
  if (area.left < 0 || area.top < 0 || area.right > image.width() || area.bottom > image.height()) {
    return std::nullopt;
  }
  uint64_t bits = 0;
  for (int cell = 0; cell < BEACON_COLUMNS * BEACON_ROWS; ++cell) {
    const int left = area.left + (cell % BEACON_COLUMNS) * BEACON_CELL;
    const int top = area.top + (cell / BEACON_COLUMNS) * BEACON_CELL;
    // Only the top-left and bottom-right pixels of each cell are tested.
    const uint32_t first = image.At(left, top);
    if (first != BLACK && first != WHITE) return std::nullopt;
    // A cell drawn half by one frame and half by the next is no beacon.
    if (image.At(left + BEACON_CELL - 1, top + BEACON_CELL - 1) != first) return std::nullopt;
    if (first == WHITE) bits |= uint64_t{1} << cell;
  }
  const uint64_t millis = bits & 0xFFFFFFFFFFFFull;
  // Recomputing the check from the decoded time must reproduce all 64 bits.
  if (WithCheck(millis) != bits) return std::nullopt;
  return millis;
}

}  // namespace qs::headless
