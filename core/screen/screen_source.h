// ScreenSource: what the screen encoder asks of the platform's screen. The Win32 layer reads
// the screen through GDI; the headless layer serves a synthetic or image-fed screen.
// Called on the capture thread only; implementations state their own lifetime.
#pragma once

#include <optional>
#include <string_view>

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
};

// What covers the customer bar in the CaptureImage, so that the bar never reaches the support
// side: its outline filled with its background, and text 49 over it.
struct Banner {
  ScreenRect fill;      // the bar's outline region, 6 pixels above the bar's position
  ScreenRect text_box;  // the bar's screen rectangle; the text is centred in it, one line
  int text_number = 49;
  std::string_view text = " This window is reserved for your peer ";  // English text 49
  uint32_t text_colour = PixelRgb(255, 255, 255);
  uint32_t text_background = PixelRgb(200, 20, 20);  // opaque
  std::string_view font = "Arial";
  int font_points = 10;
  int font_weight = 1400;
};

// The banner for a bar at `bar` (its screen rectangle).
inline Banner PlanBanner(const ScreenRect& bar) {
  Banner banner;
  banner.fill = {bar.left, bar.top - 6, bar.right, bar.bottom - 6};
  banner.text_box = bar;
  return banner;
}

enum class TileCopyResult {
  kCopied,
  kRetry,   // failed without a system error code: worth another try
  kFailed,  // failed for good; the image keeps what it had
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Copies the screen's pixels under the rectangle into the same place of `image` (a plain
  // source copy, within the image's clip).
  virtual TileCopyResult CopyToImage(CaptureImage& image, const ScreenRect& rect) = 0;
  // The pointer position in screen pixels.
  virtual ScreenPoint PointerPosition() = 0;
  // The customer bar's screen rectangle while the bar is shown.
  virtual std::optional<ScreenRect> CustomerBarRect() { return std::nullopt; }
  // Paints the banner into the image: fill in the bar's background brush, then the text.
  virtual void PaintBanner(CaptureImage& /*image*/, const Banner& /*banner*/) {}
};

}  // namespace qs
