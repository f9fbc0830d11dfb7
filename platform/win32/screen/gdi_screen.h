// GdiScreen: the customer's screen through GDI. OpenCapture makes the screen DC, a memory DC and
// two bottom-up 32-bit DIB sections as large as the screen (cleared to black); each capture
// step BitBlts the whole screen into one of them, in bands of rows (each retried while its copy
// fails without an error code), so that the step's samples and tile copies read one picture,
// and compares it row by row with the previous picture to report the changed tiles.
// Windows-only mode keeps the
// union of the visible top-level windows (but the desktop and shell windows), filling the
// rest of the CaptureImage with the desktop colour. Cursor images come from the cursor's icon
// information through GetDIBits.
// Threading: the capture thread opens, takes frames, copies, clips and closes (one lock guards
// the capture objects); the window, focus, cursor and pointer queries may run on any thread.
// Lifetime: the platform's; a capture left open is closed with it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/screen/screen_port.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {

// A screen copy that fails without an error code is tried again this often, 1 ms apart.
constexpr int SCREEN_COPY_RETRIES = 50;
// A frame is copied from the screen in bands of whole rows of at most this many bytes. Under
// Wine each copy goes through a temporary image as large as the copy, and one above about half
// a megabyte is mapped fresh from the system every time: a whole 1280 x 1024 screen in one
// copy costs some four times the processor time of the same pixels in bands of this size.
constexpr int SCREEN_COPY_BAND_BYTES = 256 * 1024;
constexpr int ScreenCopyBandRows(int width) {
  return width > 0 ? std::max(1, SCREEN_COPY_BAND_BYTES / (width * 4)) : 1;
}

// The cursor's hot spot, mask and colour bits; nothing when its icon information cannot be read.
std::optional<CursorImage> ReadCursorImage(HCURSOR cursor);

class GdiScreen final : public ScreenPort {
 public:
  GdiScreen() = default;
  ~GdiScreen() override { CloseCapture(); }
  GdiScreen(const GdiScreen&) = delete;
  GdiScreen& operator=(const GdiScreen&) = delete;

  // Knob for tests: the next `count` screen copies fail as a copy without an error code does.
  void FailNextScreenCopies(int count) { failing_copies_ = count; }
  // Screen copies tried again so far.
  int copy_retries() const { return copy_retries_.load(); }

  bool OpenCapture(std::string& error) override;
  void CloseCapture() override;
  ScreenSize Size() override;
  bool CaptureFrame() override;
  bool FrameChanges(int tile_width, int tile_height, std::vector<ChangedTile>& out) override;
  void ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) override;
  uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) override;
  void ApplyCaptureClip(CaptureImage& image, bool windows_only) override;
  SystemColourSet SystemColours() override;
  WindowAtPoint TopLevelWindowAt(int x, int y) override;
  FocusInfo Focus() override;
  CursorHandle CurrentCursor() override;
  CursorHandle PredefinedCursor(int32_t id) override;
  std::optional<CursorImage> MakeCursorImage(CursorHandle cursor) override {
    return ReadCursorImage(reinterpret_cast<HCURSOR>(cursor));
  }
  std::optional<std::string> WindowClassUnderPointer() override;
  TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) override;
  ScreenPoint PointerPosition() override;

 private:
  struct Frame {
    GdiBitmap bitmap;
    uint32_t* bits = nullptr;
  };
  // Row y (from the top) of frame `index`; the DIB sections store rows bottom-up.
  const uint32_t* Row(int index, int y) const {
    return frames_[static_cast<size_t>(index)].bits + static_cast<size_t>(height_ - 1 - y) * width_;
  }
  // The whole screen into frame `index`, band by band; false when a band could not be copied.
  bool CopyScreenInto(int index);
  // Rows [top, top + rows) of the screen into the selected frame, tried again while a copy fails
  // without an error code.
  bool CopyScreenBand(int top, int rows);
  bool InClip(int x, int y) const {
    return !clip_active_ || clip_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)] != 0;
  }
  void Release();

  std::mutex lock_;  // everything below
  HDC screen_ = nullptr;
  std::optional<MemoryDC> memory_;
  std::array<Frame, 2> frames_;
  HGDIOBJ original_bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int current_ = 0;        // the frame of this step
  bool frame_ok_ = false;  // the last copy worked: reads see the screen
  bool compared_ = true;   // the current frame was compared with the one before it
  bool clip_active_ = false;
  std::vector<uint8_t> clip_;  // per screen pixel: 1 inside the windows-only region

  std::atomic<int> failing_copies_{0};
  std::atomic<int> copy_retries_{0};
};

}  // namespace qs
