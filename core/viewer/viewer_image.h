// ViewerImage: the support side's full-size picture of the customer's screen, updated tile by
// tile by the decoder and painted by the viewer window.
// Thread-safety: the decoder (receive or playback thread) and the painter (UI thread) both hold
// Lock() while they touch the pixels; the dirty flag is atomic. Lives for one support role.
#pragma once

#include <atomic>
#include <mutex>

#include "core/screen/pixel_image.h"
#include "core/screen/tile_layout.h"

namespace qs {

class ViewerImage {
 public:
  // Black, at the geometry in force before the first screen format.
  ViewerImage() : ViewerImage(DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT) {}
  ViewerImage(int width, int height) { Open(width, height); }

  // A black picture of the given size (the remote screen's).
  void Open(int width, int height) {
    std::lock_guard<std::mutex> hold(lock_);
    pixels_.Reset(width, height);
  }
  void Close() { Open(0, 0); }

  // The ViewerImageLock: held around every use of pixels().
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(lock_); }
  PixelImage& pixels() { return pixels_; }
  const PixelImage& pixels() const { return pixels_; }
  // A copy of the whole picture, taken under the lock.
  PixelImage Snapshot() const {
    std::lock_guard<std::mutex> hold(lock_);
    return pixels_;
  }

  // gViewerDirty: set when a tile was copied in; the viewer clears it when it repaints.
  void MarkDirty() { dirty_.store(true); }
  bool TakeDirty() { return dirty_.exchange(false); }

 private:
  mutable std::mutex lock_;
  PixelImage pixels_;
  std::atomic<bool> dirty_{false};
};

}  // namespace qs
