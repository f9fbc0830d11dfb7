#include "core/screen/capture_sampler.h"

#include <algorithm>
#include <optional>

namespace qs {

CaptureSampler::CaptureSampler(ScreenPort& screen, TileGrid& grid, const CaptureImage& image,
                               ScreenSize size, int tile_width, int tile_height,
                               CustomerBarCoverPort* bar_cover)
    : screen_(screen),
      bar_cover_(bar_cover),
      grid_(grid),
      image_(image),
      size_(size),
      tile_width_(std::max(tile_width, 1)),
      tile_height_(std::max(tile_height, 1)) {}

bool CaptureSampler::InDirtyTile(const ScreenPoint& point) const {
  const int column = point.x / tile_width_;
  const int row = point.y / tile_height_;
  if (column >= TILE_GRID_SIDE || row >= TILE_GRID_SIDE) return false;  // beyond the grid
  return grid_.State(column, row) == TILE_DIRTY;
}

bool CaptureSampler::SampleForChanges() {
  // The screen is read for every sample outside a dirty tile in one go; a sample whose tile
  // became dirty through an earlier sample of this pass counts as found without a comparison.
  bool found = false;
  points_.clear();
  std::optional<Banner> banner;
  if (bar_cover_ != nullptr) {
    if (const auto bar = bar_cover_->CustomerBarRect()) banner = PlanBanner(*bar);
  }
  const auto covered = [&banner](const ScreenPoint& p) {
    const auto inside = [&p](const ScreenRect& r) {
      return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    return banner && (inside(banner->fill) || inside(banner->text_box));
  };
  for (int y = sample_y(); y < size_.height; y += SAMPLE_STEP_Y) {
    for (int x = sample_x(); x < size_.width; x += SAMPLE_STEP_X) {
      const ScreenPoint point{x, y};
      if (InDirtyTile(point)) {
        found = true;
      } else if (!covered(point)) {
        points_.push_back(point);
      }
    }
  }
  screen_pixels_.resize(points_.size());
  screen_.ReadScreenPixels(points_.data(), points_.size(), screen_pixels_.data());

  for (size_t i = 0; i < points_.size(); ++i) {
    const ScreenPoint& point = points_[i];
    if (InDirtyTile(point)) {
      found = true;
      continue;
    }
    const uint32_t held = screen_.ReadImagePixel(image_, point.x, point.y);
    // A screen that could not be read shows no change.
    if (held != INVALID_COLOUR && screen_pixels_[i] != INVALID_COLOUR && held != screen_pixels_[i]) {
      MarkWindowAt(point.x, point.y);
      // The desktop window, or a window rectangle that misses the point, marks nothing.
      MarkRect({point.x, point.y, point.x + 1, point.y + 1});
      // Found only when a pass has something to send: never for a tile no pass sends.
      found = found || grid_.DirtyTiles() > 0;
    }
  }

  sample_phase_ = (sample_phase_ + SAMPLE_PHASE_STRIDE) % (SAMPLE_STEP_X * SAMPLE_STEP_Y);
  return found;
}

bool CaptureSampler::MarkChangedTiles(const std::vector<ChangedTile>& tiles) {
  for (const ChangedTile& tile : tiles) {
    MarkWindowAt(tile.first.x, tile.first.y);
    if (tile.column < TILE_GRID_SIDE && tile.row < TILE_GRID_SIDE) grid_.MarkTile(tile.column, tile.row);
  }
  return !tiles.empty() && grid_.DirtyTiles() > 0;
}

void CaptureSampler::MarkRect(const ScreenRect& rect) {
  grid_.MarkRect(rect.left, rect.top, rect.right, rect.bottom);
}

void CaptureSampler::MarkWindowAt(int x, int y) {
  const WindowAtPoint window = screen_.TopLevelWindowAt(x, y);
  switch (window.kind) {
    case WindowAtPoint::Kind::kDesktop:
      return;
    case WindowAtPoint::Kind::kNone:
      MarkRect({x, y, x + 1, y + 1});
      return;
    case WindowAtPoint::Kind::kWindow:
      MarkRect(window.rect);
      return;
  }
}

void CaptureSampler::MarkFocusArea() {
  const FocusInfo focus = screen_.Focus();
  if (!focus.has_foreground) return;
  if (!focus.thread_info) {
    MarkRect(focus.foreground);
    return;
  }
  if (focus.caret_blinking && focus.has_caret_window) {
    const ScreenRect& caret = focus.caret;
    MarkRect({caret.left - CARET_MARGIN, caret.top - CARET_MARGIN, caret.right + CARET_MARGIN,
              caret.bottom + CARET_MARGIN});
    return;
  }
  MarkRect(focus.active.value_or(focus.foreground));
}

}  // namespace qs
