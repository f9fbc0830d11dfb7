// GdiScreen: the customer's screen through GDI: the screen's size and system colours, tile
// copies by BitBlt into a 32-bit DIB section, samples read from one screen copy per call, the
// top-level window under a point, the focus and the pointer. Windows-only clipping keeps the
// whole screen, and cursor images are not read (the support side then shows the predefined
// cursor closest to the shape).
// Threading: the capture thread opens, copies and closes; the window, focus and pointer
// queries are thread-safe. Lifetime: the platform's; a capture left open is closed with it.
#pragma once

#include <windows.h>

#include <mutex>

#include "core/screen/screen_port.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {

class GdiScreen final : public ScreenPort {
 public:
  GdiScreen() = default;
  ~GdiScreen() override { CloseCapture(); }
  GdiScreen(const GdiScreen&) = delete;
  GdiScreen& operator=(const GdiScreen&) = delete;

  bool OpenCapture(std::string& error) override;
  void CloseCapture() override;
  ScreenSize Size() override;
  void ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) override;
  uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) override {
    return ImagePixelOrInvalid(image, x, y);
  }
  void ApplyCaptureClip(CaptureImage&, bool) override {}
  SystemColourSet SystemColours() override;
  WindowAtPoint TopLevelWindowAt(int x, int y) override;
  FocusInfo Focus() override;
  CursorHandle CurrentCursor() override;
  CursorHandle PredefinedCursor(int32_t id) override;
  std::optional<CursorImage> MakeCursorImage(CursorHandle) override { return std::nullopt; }
  TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) override;
  ScreenPoint PointerPosition() override;

 private:
  // A 32-bit top-down DIB section of at least width x height, selected into memory_.
  bool EnsureBuffer(int width, int height);
  // Copies the screen rectangle into the buffer's top-left corner.
  bool CopyScreen(const ScreenRect& rect);

  std::mutex lock_;  // the capture objects below
  HDC screen_ = nullptr;
  MemoryDC memory_{nullptr};
  GdiBitmap buffer_;
  HGDIOBJ previous_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
  int buffer_width_ = 0;
  int buffer_height_ = 0;
};

}  // namespace qs
