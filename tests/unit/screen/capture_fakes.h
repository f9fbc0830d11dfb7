// A desktop held in memory for capture tests: pixels, top-level windows (topmost last), focus,
// cursor and an optional clip that hides image pixels from sampling. Thread-safe enough for the
// capture thread plus a test thread that changes it under its lock.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/screen_source.h"
#include "core/session/peer_message.h"
#include "core/session/peer_sender.h"

namespace qs::capture_test {

class FakeDesktop : public ScreenSource {
 public:
  FakeDesktop(int width, int height) : pixels_(width, height) {}

  // ---- test side ----
  void Fill(const ScreenRect& rect, uint32_t colour) {
    std::lock_guard<std::mutex> hold(lock_);
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, pixels_.height()); ++y) {
      for (int x = std::max(rect.left, 0); x < std::min(rect.right, pixels_.width()); ++x) {
        pixels_.At(x, y) = colour;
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

  // ---- ScreenSource ----
  bool OpenCapture(std::string& error) override {
    error = open_error_;
    return open_error_.empty();
  }
  ScreenSize Size() override { return {pixels_.width(), pixels_.height()}; }
  uint32_t ReadScreenPixel(int x, int y) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (x < 0 || y < 0 || x >= pixels_.width() || y >= pixels_.height()) return INVALID_COLOUR;
    return pixels_.At(x, y);
  }
  uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) override {
    if (image_clip_ && (x < image_clip_->left || x >= image_clip_->right ||
                        y < image_clip_->top || y >= image_clip_->bottom)) {
      return INVALID_COLOUR;
    }
    return ScreenSource::ReadImagePixel(image, x, y);
  }
  TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) image.At(x, y) = pixels_.At(x, y);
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
  // Custom cursors (handles 5000 and up) draw their hot spot from the handle; 4999 is unreadable.
  std::optional<CursorImage> MakeCursorImage(CursorHandle cursor) override {
    if (cursor < 5000) return std::nullopt;
    CursorImage image;
    image.SetHotspot(static_cast<int>(cursor - 5000), 3);
    image.MaskBits()[0] = 0xF0;
    return image;
  }

 private:
  std::mutex lock_;
  PixelImage pixels_;
  std::vector<ScreenRect> windows_;
  bool desktop_window_ = false;
  ScreenPoint pointer_{5, 5};
  CursorHandle cursor_ = 0;
  FocusInfo focus_;
  std::optional<ScreenRect> image_clip_;
  std::string open_error_;
};

// Keeps every channel-0 peer message handed to it, whole (Length field first).
class KeepingPeerSender : public PeerSender {
 public:
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (channel == 0) messages_.emplace_back(bytes);
    return true;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> messages_;
};

}  // namespace qs::capture_test
