// ScreenPort: what screen capture, the encoder and the cursor report ask of the platform's
// screen. Every method is the platform's to supply; the customer bar's cover is a separate,
// optional capability (customer_bar_cover_port.h). The Win32 layer reads the screen through
// GDI; the headless layer serves a synthetic or image-fed screen.
// Each capture step takes one frame of the screen (CaptureFrame) that sampling and tile copies
// of that step read, and a platform that compares frames reports the changed tiles itself.
// Threading: the capture thread calls everything; the window and focus queries (TopLevelWindowAt,
// Focus) also come from the receive thread, which marks what injected input is likely to change,
// and ApplyCaptureClip may run there under the capture's own lock. Implementations state their
// own lifetime.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/screen/cursor_image.h"
#include "core/screen/palette.h"
#include "core/screen/pixel_image.h"

namespace qs {

// A rectangle in screen pixels; right and bottom are exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// The system's invalid-colour value: what a pixel read outside the screen or outside the
// CaptureImage's clip region returns. No 0x00RRGGBB pixel has it.
constexpr uint32_t INVALID_COLOUR = 0xFFFFFFFF;

// The top-level window under a screen point.
struct WindowAtPoint {
  enum class Kind { kNone, kDesktop, kWindow };
  Kind kind = Kind::kNone;
  ScreenRect rect;  // the window's screen rectangle (kWindow)
};

// Where keyboard input lands: the foreground window and, when the system tells, the caret and
// the active window of the thread that owns it. Rectangles are in screen coordinates.
struct FocusInfo {
  bool has_foreground = false;
  ScreenRect foreground;
  bool thread_info = false;  // the GUI thread information was available
  bool caret_blinking = false;
  bool has_caret_window = false;
  ScreenRect caret;
  std::optional<ScreenRect> active;  // the thread's active window
};

// A tile in which two frames differ, and its first differing pixel (top-most row, then
// left-most).
struct ChangedTile {
  int column = 0;
  int row = 0;
  ScreenPoint first;
  friend bool operator==(const ChangedTile&, const ChangedTile&) = default;
};

enum class TileCopyResult {
  kCopied,
  kRetry,   // failed without a system error code: worth another try
  kFailed,  // failed for good; the image keeps what it had
};

class ScreenPort {
 public:
  virtual ~ScreenPort() = default;

  // ---- Capture (capture thread) ----
  // Prepares the screen context the CaptureImage is copied from. On failure `error` holds the
  // message for the user ("Error while retrieving screen DC: " and the system error number, ...).
  virtual bool OpenCapture(std::string& error) = 0;
  virtual void CloseCapture() = 0;
  // The screen's resolution in pixels, read when the capture thread starts.
  virtual ScreenSize Size() = 0;
  // Takes the frame of this capture step: ReadScreenPixels and CopyToImage read it until the
  // next call, so that one step's samples and tiles come from one picture of the screen. False
  // when the screen could not be read (after the platform's own retries); reads then return
  // INVALID_COLOUR and copies kFailed.
  virtual bool CaptureFrame() = 0;
  // The tiles (of the given size) in which the frame just taken differs from the one before
  // it; false when the platform does not compare frames, and sampling alone finds changes.
  virtual bool FrameChanges(int tile_width, int tile_height, std::vector<ChangedTile>& out) = 0;
  // Pixels of the current frame at `points` as 0x00RRGGBB, INVALID_COLOUR outside the screen.
  virtual void ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) = 0;
  // One screen pixel (through ReadScreenPixels).
  uint32_t ReadScreenPixel(int x, int y) {
    const ScreenPoint point{x, y};
    uint32_t pixel = INVALID_COLOUR;
    ReadScreenPixels(&point, 1, &pixel);
    return pixel;
  }
  // One pixel of the CaptureImage, INVALID_COLOUR outside the image or its clip region.
  virtual uint32_t ReadImagePixel(const CaptureImage& image, int x, int y) = 0;
  // Windows-only clipping: with `windows_only`, the union of the visible regions of every
  // visible top-level window (but the desktop and shell windows) becomes the image's clip
  // region and the rest of the image is filled with the desktop background colour; without
  // it, a clip in force is dropped in favour of the whole screen. A platform without such
  // windows keeps the whole screen.
  virtual void ApplyCaptureClip(CaptureImage& image, bool windows_only) = 0;
  // The colours of the system's display elements (indices 0 to 30) as the screen shows them,
  // each once.
  virtual SystemColourSet SystemColours() = 0;

  // ---- Windows and focus (capture and receive threads) ----
  virtual WindowAtPoint TopLevelWindowAt(int x, int y) = 0;
  virtual FocusInfo Focus() = 0;

  // ---- Cursor (capture thread) ----
  // The global cursor now, 0 when there is none.
  virtual CursorHandle CurrentCursor() = 0;
  // The handle of predefined cursor `id` (32512 to 32651), 0 when the system has none.
  virtual CursorHandle PredefinedCursor(int32_t id) = 0;
  // MakeCursorImage: the cursor's hot spot, mask and colour bits; nothing when its icon
  // information cannot be read.
  virtual std::optional<CursorImage> MakeCursorImage(CursorHandle cursor) = 0;
  // The window class of the control under the pointer; nothing when unknown. Names the shape
  // of a cursor whose icon information cannot be read (see StandardCursorForClass).
  virtual std::optional<std::string> WindowClassUnderPointer() { return std::nullopt; }

  // ---- Tiles (capture thread) ----
  // Copies the current frame's pixels under the rectangle into the same place of `image` (a
  // plain source copy, within the image's clip).
  virtual TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) = 0;
  // The pointer position in screen pixels.
  virtual ScreenPoint PointerPosition() = 0;
};

// The bounds check every ReadImagePixel starts with: INVALID_COLOUR outside the image.
inline uint32_t ImagePixelOrInvalid(const CaptureImage& image, int x, int y) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return INVALID_COLOUR;
  return image.At(x, y);
}

}  // namespace qs
