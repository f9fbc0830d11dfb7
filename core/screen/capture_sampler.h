// CaptureSampler: finds what changed on the customer's screen without any hook into the
// system's drawing. Each pass compares a sparse grid of screen pixels (one in 32 x 16) with the
// CaptureImage and marks the whole window under a differing pixel (and always the tile under
// it, so that a change over the desktop or beside every window is sent too). The grid's phase
// steps through all 512 offsets of the 32 x 16 cell, far apart from one pass to the next, so
// that any lasting change of a pixel is found within 512 passes.
// Input that the support side injects marks the windows it is likely to change directly.
// Threading: SampleForChanges runs on the capture thread while it holds the capture's image
// lock; MarkRect, MarkWindowAt and MarkFocusArea may run on any thread (the receive thread marks
// after injected input) and only touch the TileGrid's atomic states. The screen, grid and image
// must outlive the sampler.
#pragma once

#include <vector>

#include "core/screen/customer_bar_cover_port.h"
#include "core/screen/pixel_image.h"
#include "core/screen/screen_port.h"
#include "core/screen/tile_grid.h"

namespace qs {

constexpr int SAMPLE_STEP_X = 32;
constexpr int SAMPLE_STEP_Y = 16;
// The phase is offset number k of the cell (x = k mod 32, y = k div 32); k advances by this
// stride modulo 512 after each pass. Odd, so that k visits every offset once in 512 passes.
constexpr int SAMPLE_PHASE_STRIDE = 317;
// The caret's rectangle is widened by this many pixels on each side before it is marked.
constexpr int CARET_MARGIN = 30;

class CaptureSampler {
 public:
  // With `bar_cover`, samples under the banner that covers the customer bar are skipped: the
  // image holds the banner there, never the screen.
  CaptureSampler(ScreenPort& screen, TileGrid& grid, const CaptureImage& image,
                 ScreenSize size, int tile_width, int tile_height,
                 CustomerBarCoverPort* bar_cover = nullptr);

  // One sampling pass; true when a sample lies in a dirty tile or differs from the image
  // (then the window under it and the sample's tile are marked). Advances the phase.
  bool SampleForChanges();

  // Marks each tile the screen reports changed between two frames and the window at its first
  // changed pixel; true when that leaves tiles to send (as a differing sample would).
  bool MarkChangedTiles(const std::vector<ChangedTile>& tiles);

  void MarkRect(const ScreenRect& rect);
  // The top-level window at the point: nothing for the desktop, the tile under the point when
  // there is no window, else the window's rectangle (its on-screen part).
  void MarkWindowAt(int x, int y);
  // After an injected key: the caret's surroundings, else the active or foreground window.
  // The caller signals CaptureWakeEvent.
  void MarkFocusArea();

  // gSampleX (0 to 31) and gSampleY (0 to 15).
  int sample_x() const { return sample_phase_ % SAMPLE_STEP_X; }
  int sample_y() const { return sample_phase_ / SAMPLE_STEP_X; }

 private:
  bool InDirtyTile(const ScreenPoint& point) const;

  ScreenPort& screen_;
  CustomerBarCoverPort* const bar_cover_;
  TileGrid& grid_;
  const CaptureImage& image_;
  const ScreenSize size_;
  const int tile_width_;
  const int tile_height_;
  int sample_phase_ = 0;
  // Work lists of one pass, kept between passes.
  std::vector<ScreenPoint> points_;
  std::vector<uint32_t> screen_pixels_;
};

}  // namespace qs
