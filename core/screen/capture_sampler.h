// CaptureSampler: finds what changed on the customer's screen without any hook into the
// system's drawing. Each pass compares a sparse grid of screen pixels (one in 32 x 16) with the
// CaptureImage and marks the whole window under a differing pixel; the grid's phase moves by 3
// in both directions after every pass so that successive passes look at different pixels.
// Input that the support side injects marks the windows it is likely to change directly.
// Threading: SampleForChanges runs on the capture thread while it holds the capture's image
// lock; MarkRect, MarkWindowAt and MarkFocusArea may run on any thread (the receive thread marks
// after injected input) and only touch the TileGrid's atomic states. The screen, grid and image
// must outlive the sampler.
#pragma once

#include <vector>

#include "core/screen/pixel_image.h"
#include "core/screen/screen_port.h"
#include "core/screen/tile_grid.h"

namespace qs {

constexpr int SAMPLE_STEP_X = 32;
constexpr int SAMPLE_STEP_Y = 16;
constexpr int SAMPLE_PHASE_SHIFT = 3;
// The caret's rectangle is widened by this many pixels on each side before it is marked.
constexpr int CARET_MARGIN = 30;

class CaptureSampler {
 public:
  CaptureSampler(ScreenPort& screen, TileGrid& grid, const CaptureImage& image,
                 ScreenSize size, int tile_width, int tile_height);

  // One sampling pass; true when a sample lies in a dirty tile or differs from the image
  // (then the window under it is marked). Advances the phase.
  bool SampleForChanges();

  void MarkRect(const ScreenRect& rect);
  // The top-level window at the point: nothing for the desktop, the tile under the point when
  // there is no window, else the window's rectangle (its on-screen part).
  void MarkWindowAt(int x, int y);
  // After an injected key: the caret's surroundings, else the active or foreground window.
  // The caller signals CaptureWakeEvent.
  void MarkFocusArea();

  // gSampleX (0 to 32) and gSampleY (0 to 16).
  int sample_x() const { return sample_x_; }
  int sample_y() const { return sample_y_; }

 private:
  bool InDirtyTile(const ScreenPoint& point) const;

  ScreenPort& screen_;
  TileGrid& grid_;
  const CaptureImage& image_;
  const ScreenSize size_;
  const int tile_width_;
  const int tile_height_;
  int sample_x_ = 0;
  int sample_y_ = 0;
  // Work lists of one pass, kept between passes.
  std::vector<ScreenPoint> points_;
  std::vector<uint32_t> screen_pixels_;
};

}  // namespace qs
