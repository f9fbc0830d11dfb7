// The latency beacon: a strip of black and white cells in the top left corner of the synthetic
// desktop that carries the wall-clock time its frame was drawn. The support side reads it back
// from its ViewerImage to tell how old the picture it shows is. Pure black and white pass the
// palette reduction unchanged, so the cells survive the trip exactly.
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "core/screen/pixel_image.h"
#include "core/screen/screen_port.h"

namespace qs::headless {

// Two rows of 32 cells of 4 x 4 pixels: 48 bits of milliseconds and a 16-bit check.
constexpr int BEACON_LEFT = 8;
constexpr int BEACON_TOP = 4;
constexpr int BEACON_CELL = 4;
constexpr int BEACON_COLUMNS = 32;
constexpr int BEACON_ROWS = 2;

// The synthetic desktop's beacon sits at BEACON_LEFT, BEACON_TOP; a desktop whose top edge is
// taken (a real customer bar lies there) puts it elsewhere with `origin`.
constexpr ScreenPoint BEACON_ORIGIN{BEACON_LEFT, BEACON_TOP};

ScreenRect LatencyBeaconRect(ScreenPoint origin = BEACON_ORIGIN);
// Milliseconds since the Unix epoch.
uint64_t WallClockMillis();
void DrawLatencyBeacon(PixelImage& image, uint64_t millis, ScreenPoint origin = BEACON_ORIGIN);
// A pixel near black or white as pure black or white, any other unchanged: a picture that went
// through a palette without pure white (a customer's system colours take palette entries) still
// carries a readable beacon once its pixels are snapped.
uint32_t SnapToBeaconColour(uint32_t pixel);
// The time in the beacon, or nothing when the image holds no whole, valid beacon.
std::optional<uint64_t> ReadLatencyBeacon(const PixelImage& image,
                                          ScreenPoint origin = BEACON_ORIGIN);

}  // namespace qs::headless
