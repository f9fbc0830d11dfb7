/*
 * Keeps a screen in memory behind the ScreenPort interface, with one lock guarding the frame,
 * window list, pointer, cursor and focus that subclasses repaint in Refresh. Frame, CaptureFrame,
 * CurrentCursor and PointerPosition call Refresh first. Size, Focus, pixel reads, tile copies and
 * window lookups see the state the last Refresh left. ApplyCaptureClip builds a per-pixel mask of
 * the windows above the background, which later ReadImagePixel and CopyToImage calls honour until
 * it is switched off.
 */
#include "platform/headless/headless_screen.h"

#include <algorithm>

namespace qs::headless {
namespace {

bool Inside(const ScreenRect& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

}  // namespace

SystemColourSet ClassicSystemColours() {
  static constexpr uint8_t kColours[][3] = {
      {212, 208, 200}, {58, 110, 165},  {10, 36, 106},   {128, 128, 128}, {212, 208, 200},
      {255, 255, 255}, {0, 0, 0},       {0, 0, 0},       {0, 0, 0},       {255, 255, 255},
      {212, 208, 200}, {212, 208, 200}, {128, 128, 128}, {10, 36, 106},   {255, 255, 255},
      {212, 208, 200}, {128, 128, 128}, {128, 128, 128}, {0, 0, 0},       {212, 208, 200},
      {255, 255, 255}, {64, 64, 64},    {212, 208, 200}, {0, 0, 0},       {255, 255, 225},
      {181, 181, 181}, {0, 0, 128},     {166, 202, 240}, {192, 192, 192}, {49, 106, 197},
      {236, 233, 216}};
  SystemColourSet set;
  for (const auto& c : kColours) set.Add({c[0], c[1], c[2], 0});
  return set;
}

// The screen starts as one full-size window, the desktop background that ApplyCaptureClip skips as
// index 0, with the pointer at the centre: 1280 x 800 puts it at (640, 400).
HeadlessScreen::HeadlessScreen(int width, int height) : frame_(width, height) {
  windows_.push_back({0, 0, width, height});
  pointer_ = {width / 2, height / 2};
}

PixelImage HeadlessScreen::Frame() {
  std::lock_guard<std::mutex> hold(lock_);
  Refresh();
  return frame_;
}

void HeadlessScreen::SetOverlay(std::optional<ScreenRect> rect, uint32_t colour) {
  std::lock_guard<std::mutex> hold(lock_);
  overlay_ = rect;
  overlay_colour_ = colour;
  // Paints into the current frame at once; clearing the overlay restores no pixels until a
  // subclass redraws.
  PaintOverlay();
}

void HeadlessScreen::PaintOverlay() {
  if (!overlay_) return;
  // Clamped to the frame and half-open, so a rectangle partly off screen paints only its visible
  // part and one with top >= bottom paints nothing.
  for (int y = std::max(overlay_->top, 0); y < std::min(overlay_->bottom, frame_.height()); ++y) {
    for (int x = std::max(overlay_->left, 0); x < std::min(overlay_->right, frame_.width()); ++x) {
      frame_.At(x, y) = overlay_colour_;
    }
  }
}

ScreenSize HeadlessScreen::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return {frame_.width(), frame_.height()};
}

bool HeadlessScreen::CaptureFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  Refresh();
  return true;
}

void HeadlessScreen::ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < count; ++i) {
    const ScreenPoint& p = points[i];
    const bool on_screen = p.x >= 0 && p.y >= 0 && p.x < frame_.width() && p.y < frame_.height();
    // Points off the frame read as INVALID_COLOUR; `out` needs room for `count` values.
    out[i] = on_screen ? frame_.At(p.x, p.y) : INVALID_COLOUR;
  }
}

bool HeadlessScreen::InClip(int x, int y) const {
  // Callers hold the lock and have checked bounds; the mask is row-major, so on a 1280-wide frame
  // (3, 2) is entry 2563.
  return !clip_active_ || clip_[static_cast<size_t>(y) * static_cast<size_t>(frame_.width()) +
                               static_cast<size_t>(x)] != 0;
}

uint32_t HeadlessScreen::ReadImagePixel(const CaptureImage& image, int x, int y) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Bounds and mask are tested under the lock; the image itself is read after the lock is
    // released.
    if (x < 0 || y < 0 || x >= frame_.width() || y >= frame_.height() || !InClip(x, y)) {
      return INVALID_COLOUR;
    }
  }
  return ImagePixelOrInvalid(image, x, y);
}

void HeadlessScreen::ApplyCaptureClip(CaptureImage& image, bool windows_only) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!windows_only) {
    clip_active_ = false;
    clip_.clear();
    return;
  }
  const int width = std::min(frame_.width(), image.width());
  const int height = std::min(frame_.height(), image.height());
  clip_.assign(static_cast<size_t>(frame_.width()) * static_cast<size_t>(frame_.height()), 0);
  for (size_t i = 1; i < windows_.size(); ++i) {  // all but the desktop background
    const ScreenRect& w = windows_[i];
    for (int y = std::max(w.top, 0); y < std::min(w.bottom, height); ++y) {
      for (int x = std::max(w.left, 0); x < std::min(w.right, width); ++x) {
        clip_[static_cast<size_t>(y) * static_cast<size_t>(frame_.width()) +
              static_cast<size_t>(x)] = 1;
      }
    }
  }
  // Switched on before the fill below so InClip consults the new mask; it stays on for later reads
  // and copies until a call with windows_only false.
  clip_active_ = true;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // CopyToImage copies only pixels inside the mask, so these desktop-coloured pixels are not
      // overwritten later.
      if (!InClip(x, y)) image.At(x, y) = DESKTOP_COLOUR;
    }
  }
}

std::optional<ScreenRect> HeadlessScreen::TopWindowAt(int x, int y) const {
  // Windows are stored bottom to top, so scanning from the end finds the top-most; while the first
  // window covers the screen, every on-screen point finds at least that one.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (Inside(*it, x, y)) return *it;
  }
  return std::nullopt;
}

WindowAtPoint HeadlessScreen::TopLevelWindowAt(int x, int y) {
  std::lock_guard<std::mutex> hold(lock_);
  if (const auto window = TopWindowAt(x, y)) return {WindowAtPoint::Kind::kWindow, *window};
  return {};
}

FocusInfo HeadlessScreen::Focus() {
  std::lock_guard<std::mutex> hold(lock_);
  return focus_;
}

CursorHandle HeadlessScreen::CurrentCursor() {
  std::lock_guard<std::mutex> hold(lock_);
  Refresh();
  return cursor_;
}

CursorHandle HeadlessScreen::PredefinedCursor(int32_t id) {
  // The arrow, 32512, becomes 0x10000 + 32512 = 0x17F00, the handle cursor_ holds by default.
  return PREDEFINED_HANDLE_BASE + static_cast<CursorHandle>(id);
}

std::optional<CursorImage> HeadlessScreen::MakeCursorImage(CursorHandle cursor) {
  if (cursor != CROSSHAIR_CURSOR) return std::nullopt;
  // A monochrome cross hair: AND mask (transparent but the cross) above the XOR mask.
  CursorImage image;
  image.SetHotspot(15, 15);
  uint8_t* mask = image.MaskBits();
  const int stride = CURSOR_BITMAP_WIDTH / 8;
  for (int row = 0; row < CURSOR_BITMAP_HEIGHT; ++row) {
    const bool and_mask = row >= 32;  // rows are bottom-up: the AND mask is the upper half
    const int y = row % 32;
    for (int x = 0; x < CURSOR_BITMAP_WIDTH; ++x) {
      // The AND half is the complement of the cross and the XOR half the cross itself, at column
      // 15 and row 16 of each 32-row half.
      const bool cross = x == 15 || y == 16;
      const bool bit = and_mask ? !cross : cross;
      // Bits are packed most significant first, so x = 15 sets bit 0x01 of byte 1 in its row.
      if (bit) mask[row * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return image;
}

TileCopyResult HeadlessScreen::CopyToImage(CaptureImage& image, const ScreenRect& rect) {
  std::lock_guard<std::mutex> hold(lock_);
  // Cut to the rectangle, the frame and the image; only pixels inside an active mask are taken,
  // and the result is kCopied regardless.
  const int right = std::min({rect.right, frame_.width(), image.width()});
  const int bottom = std::min({rect.bottom, frame_.height(), image.height()});
  for (int y = std::max(rect.top, 0); y < bottom; ++y) {
    for (int x = std::max(rect.left, 0); x < right; ++x) {
      if (InClip(x, y)) image.At(x, y) = frame_.At(x, y);
    }
  }
  return TileCopyResult::kCopied;
}

ScreenPoint HeadlessScreen::PointerPosition() {
  std::lock_guard<std::mutex> hold(lock_);
  Refresh();
  return pointer_;
}

}  // namespace qs::headless
