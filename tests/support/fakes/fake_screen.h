// FakeScreen: a desktop held in memory for capture, encoder and input tests: pixels,
// top-level windows (topmost last), focus, cursor, the customer bar's cover and an optional clip
// that hides image pixels from sampling; it records what the capture asked of it.
// Thread-safe enough for the capture thread plus a test thread that changes it through its
// setters (under its lock).
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/customer_bar_cover_port.h"
#include "core/screen/screen_port.h"

namespace qs::test {

class FakeScreen : public ScreenPort, public CustomerBarCoverPort {
 public:
  FakeScreen(int width, int height) : pixels(width, height) {}

  // ---- test side ----
  void Fill(const ScreenRect& rect, uint32_t colour) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, pixels.height()); ++y) {
      for (int x = std::max(rect.left, 0); x < std::min(rect.right, pixels.width()); ++x) {
        pixels.At(x, y) = colour;
      }
    }
  }
  void AddWindow(const ScreenRect& rect) {
    std::lock_guard<std::mutex> hold(lock_);
    windows_.push_back(rect);
  }
  void SetDesktopWindow(bool present) { desktop_window_ = present; }
  void SetPointer(ScreenPoint point) {
    std::lock_guard<std::mutex> hold(lock_);
    pointer_ = point;
  }
  void SetCursor(CursorHandle cursor) {
    std::lock_guard<std::mutex> hold(lock_);
    cursor_ = cursor;
  }
  void SetFocus(const FocusInfo& focus) {
    std::lock_guard<std::mutex> hold(lock_);
    focus_ = focus;
  }
  // Image pixels inside `clip` read as themselves, others as INVALID_COLOUR.
  void SetImageClip(std::optional<ScreenRect> clip) { image_clip_ = clip; }
  void FailOpen(std::string error) { open_error_ = std::move(error); }
  void SetSystemColours(const SystemColourSet& colours) { colours_ = colours; }
  void SetBar(std::optional<ScreenRect> bar) {
    std::lock_guard<std::mutex> hold(lock_);
    bar_ = bar;
  }
  // What the capture asked of its clip: one entry per ApplyCaptureClip (windows-only or not).
  std::vector<bool> ClipRequests() {
    std::lock_guard<std::mutex> hold(lock_);
    return clip_requests_;
  }
  // Knob: what FrameChanges reports (nothing: the screen does not compare frames).
  void SetFrameChanges(std::optional<std::vector<ChangedTile>> changes) {
    std::lock_guard<std::mutex> hold(lock_);
    frame_changes_ = std::move(changes);
  }
  int frames() const { return frames_; }
  int opens() const { return opens_; }
  int system_colour_reads() const { return system_colour_reads_; }
  int closes() const { return closes_; }

  // ---- ScreenPort ----
  bool OpenCapture(std::string& error) override {
    error = open_error_;
    ++opens_;
    return open_error_.empty();
  }
  void CloseCapture() override { ++closes_; }
  ScreenSize Size() override { return {pixels.width(), pixels.height()}; }
  // Reads go to the live pixels; a frame only counts.
  bool CaptureFrame() override {
    ++frames_;
    return true;
  }
  // Reports the set changes once.
  bool FrameChanges(int, int, std::vector<ChangedTile>& out) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!frame_changes_) return false;
    out = *frame_changes_;
    frame_changes_->clear();
    return true;
  }
  void ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < count; ++i) {
      const ScreenPoint& p = points[i];
      out[i] = p.x < 0 || p.y < 0 || p.x >= pixels.width() || p.y >= pixels.height()
                   ? INVALID_COLOUR
                   : pixels.At(p.x, p.y);
    }
  }
  uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) override {
    if (image_clip_ && (x < image_clip_->left || x >= image_clip_->right ||
                        y < image_clip_->top || y >= image_clip_->bottom)) {
      return INVALID_COLOUR;
    }
    return ImagePixelOrInvalid(image, x, y);
  }
  TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) image.At(x, y) = pixels.At(x, y);
    }
    return TileCopyResult::kCopied;
  }
  ScreenPoint PointerPosition() override {
    std::lock_guard<std::mutex> hold(lock_);
    return pointer_;
  }
  WindowAtPoint TopLevelWindowAt(int x, int y) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (x >= it->left && x < it->right && y >= it->top && y < it->bottom) {
        return {WindowAtPoint::Kind::kWindow, *it};
      }
    }
    if (desktop_window_) return {WindowAtPoint::Kind::kDesktop, {}};
    return {};
  }
  FocusInfo Focus() override {
    std::lock_guard<std::mutex> hold(lock_);
    return focus_;
  }
  CursorHandle CurrentCursor() override {
    std::lock_guard<std::mutex> hold(lock_);
    return cursor_;
  }
  // Predefined cursors have handles 1000 + id - 32512.
  CursorHandle PredefinedCursor(int32_t id) override {
    return static_cast<CursorHandle>(1000 + id - FIRST_PREDEFINED_CURSOR);
  }
  void ApplyCaptureClip(CaptureImage&, bool windows_only) override {
    std::lock_guard<std::mutex> hold(lock_);
    clip_requests_.push_back(windows_only);
  }
  SystemColourSet SystemColours() override {
    ++system_colour_reads_;
    return colours_;
  }
  std::optional<std::string> WindowClassUnderPointer() override {
    std::lock_guard<std::mutex> hold(lock_);
    return class_under_pointer_;
  }
  void SetClassUnderPointer(std::optional<std::string> class_name) {
    std::lock_guard<std::mutex> hold(lock_);
    class_under_pointer_ = std::move(class_name);
  }
  // Custom cursors (handles 5000 and up) draw their hot spot from the handle; 4999 is unreadable.
  std::optional<CursorImage> MakeCursorImage(CursorHandle cursor) override {
    if (cursor < 5000) return std::nullopt;
    CursorImage image;
    image.SetHotspot(static_cast<int>(cursor - 5000), 3);
    image.MaskBits()[0] = 0xF0;
    return image;
  }

  // ---- CustomerBarCoverPort: the bar at `bar`; the banner is drawn as its fill only ----
  std::optional<ScreenRect> CustomerBarRect() override {
    std::lock_guard<std::mutex> hold(lock_);
    return bar_;
  }
  void PaintBanner(CaptureImage& image, const Banner& banner) override {
    ++banners_painted;
    for (int y = std::max(banner.fill.top, 0); y < std::min(banner.fill.bottom, image.height()); ++y) {
      for (int x = std::max(banner.fill.left, 0); x < std::min(banner.fill.right, image.width()); ++x) {
        image.At(x, y) = banner.text_background;
      }
    }
  }

  // The screen's pixels. A test writes them directly only while no capture thread runs; Fill
  // takes the lock.
  PixelImage pixels;
  std::atomic<int> banners_painted{0};

 private:
  std::mutex lock_;
  std::vector<ScreenRect> windows_;
  bool desktop_window_ = false;
  ScreenPoint pointer_{5, 5};
  CursorHandle cursor_ = 0;
  std::optional<std::string> class_under_pointer_;
  FocusInfo focus_;
  std::optional<ScreenRect> image_clip_;
  std::string open_error_;
  SystemColourSet colours_;
  std::optional<ScreenRect> bar_;
  std::vector<bool> clip_requests_;
  std::optional<std::vector<ChangedTile>> frame_changes_;
  std::atomic<int> frames_{0};
  std::atomic<int> opens_{0};
  std::atomic<int> system_colour_reads_{0};
  std::atomic<int> closes_{0};
};

}  // namespace qs::test
