// BannerCover: covers the customer bar in the CaptureImage so that the bar never reaches the
// support side: the bar's area (and the 6 rows above it) filled with its background colour,
// then the banner text drawn through GDI (white on red, "Arial", one line, centred in the
// bar's rectangle).
// Threading: the bar's window thread reports where the bar is (SetBar); the capture thread
// asks for it and paints. One lock guards the bar's place, colour and the text.
// Lifetime: the platform's; the bar reports nothing once it is gone.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/screen/customer_bar_cover_port.h"

namespace qs {

class BannerCover final : public CustomerBarCoverPort {
 public:
  // The bar's screen rectangle and background colour (0x00BBGGRR) while it is shown; nothing
  // once it is gone.
  void SetBar(std::optional<ScreenRect> rect, COLORREF back_colour);
  // The banner's text in the user's language (ANSI); the banner's own English text when empty.
  void SetText(std::string text);

  std::optional<ScreenRect> CustomerBarRect() override;
  void PaintBanner(CaptureImage& image, const Banner& banner) override;

 private:
  std::mutex lock_;
  std::optional<ScreenRect> bar_;
  COLORREF back_colour_ = RGB(255, 204, 51);
  std::string text_;
};

}  // namespace qs
