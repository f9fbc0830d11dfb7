// CustomerBarCoverPort: where the platform shows the customer bar, it covers the bar in the
// picture the support side gets, so the bar never reaches the support side, and input over
// the bar is not injected. Optional: a platform without a bar has none (a null pointer).
// Threading: the capture thread paints; the receive thread asks for the rectangle.
#pragma once

#include <optional>
#include <string_view>

#include "core/screen/pixel_image.h"
#include "core/screen/screen_port.h"

namespace qs {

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

class CustomerBarCoverPort {
 public:
  virtual ~CustomerBarCoverPort() = default;
  // The customer bar's screen rectangle while the bar is shown.
  virtual std::optional<ScreenRect> CustomerBarRect() = 0;
  // Paints the banner into the image: fill in the bar's background brush, then the text.
  virtual void PaintBanner(CaptureImage& image, const Banner& banner) = 0;
};

}  // namespace qs
