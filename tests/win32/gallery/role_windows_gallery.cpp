// Gallery entries of the role windows: the customer bar in its four states and branded, the
// input-locked indicator, and the viewer frame showing a test picture.
#include <windows.h>

#include <memory>

#include "core/screen/pixel_image.h"
#include "platform/win32/ui/customer_bar.h"
#include "platform/win32/ui/locked_indicator.h"
#include "platform/win32/ui/view_indicator.h"
#include "platform/win32/ui/viewer_frame.h"
#include "tests/support/role_window_parts.h"
#include "tests/win32/gallery/gallery.h"

namespace qs::gallery {
namespace {

int ShowBar(bool halted, bool control_enabled, CustomerBarOptions options) {
  test::CustomerSideParts parts(options.allow_switch);
  CustomerBar bar(parts.commands, parts.texts, std::move(options));
  if (!bar.Open()) return 1;
  bar.UpdateCustomerStatus(halted, control_enabled);
  return PumpUntilClosed(bar.hwnd());
}

CustomerBarOptions Shipped() {
  CustomerBarOptions options;
  options.session_id = 48213;
  options.caption = "Quillscope 1.70";
  return options;
}

int TransmittingControlled(HINSTANCE) { return ShowBar(false, true, Shipped()); }
int TransmittingLocked(HINSTANCE) { return ShowBar(false, false, Shipped()); }
int HaltedControlled(HINSTANCE) { return ShowBar(true, true, Shipped()); }
int HaltedLocked(HINSTANCE) { return ShowBar(true, false, Shipped()); }

int Branded(HINSTANCE) {
  CustomerBarOptions options;
  options.session_id = 70531;
  options.caption = "Northwind Help 1.70";
  options.back_colour = RGB(198, 224, 244);
  options.allow_switch = false;
  return ShowBar(false, true, std::move(options));
}

int Indicator(HINSTANCE) {
  LockedIndicatorTarget target;
  target.Set(GetSystemMetrics(SM_CXSCREEN) / 2 - 8, GetSystemMetrics(SM_CYSCREEN) / 2 - 12);
  LockedIndicator indicator(&target);
  if (!indicator.Show(nullptr)) return 1;
  return PumpUntilClosed(indicator.hwnd());
}

// A desktop as a customer might share it: a blue gradient, a window with a title bar and a few
// coloured blocks, and a task bar.
void PaintTestPicture(PixelImage& image) {
  const int width = image.width();
  const int height = image.height();
  for (int y = 0; y < height; ++y) {
    const uint8_t shade = static_cast<uint8_t>(60 + 120 * y / height);
    for (int x = 0; x < width; ++x) image.At(x, y) = PixelRgb(20, shade / 2 + 40, shade + 60);
  }
  auto fill = [&](int left, int top, int right, int bottom, uint32_t pixel) {
    for (int y = top; y < bottom && y < height; ++y) {
      for (int x = left; x < right && x < width; ++x) image.At(x, y) = pixel;
    }
  };
  fill(0, height - 40, width, height, PixelRgb(36, 36, 48));          // task bar
  fill(8, height - 34, 96, height - 6, PixelRgb(70, 140, 70));        // start button
  fill(220, 140, 1020, 700, PixelRgb(250, 250, 250));                 // a window
  fill(220, 140, 1020, 176, PixelRgb(40, 90, 180));                   // its title bar
  fill(980, 148, 1010, 168, PixelRgb(210, 60, 50));                   // its close box
  for (int row = 0; row < 12; ++row) {                                // lines of text
    fill(250, 210 + row * 36, 250 + 300 + (row * 97) % 380, 222 + row * 36, PixelRgb(90, 90, 90));
  }
  fill(760, 220, 990, 420, PixelRgb(240, 180, 40));                   // a picture in it
  fill(800, 300, 900, 400, PixelRgb(200, 70, 60));
  for (int i = 0; i < 4; ++i) {                                       // desktop icons
    fill(30, 40 + i * 100, 78, 88 + i * 100, PixelRgb(230, 230, 120 + i * 30));
  }
}

// The viewer frame over a test picture of a 1280 x 1024 screen, its pointer in the picture's
// window, zoomed or one to one.
int ShowViewer(bool scaled) {
  test::SupportSideParts parts;
  parts.screen.image().Open(1280, 1024);
  {
    auto hold = parts.screen.image().Lock();
    PaintTestPicture(parts.screen.image().pixels());
  }
  ViewerFrameOptions options;
  options.caption = "Quillscope 1.70";
  ViewerFrame frame(parts.screen, parts.commands, parts.texts, std::move(options));
  if (!frame.Open()) return 1;
  frame.FormatChanged(1280, 1024);
  frame.PointerMoved(420, 330);
  frame.ShowStatus(parts.texts.TextB(43), false);
  if (!scaled) PostMessageW(frame.hwnd(), WM_COMMAND, PANEL_ZOOM, 0);
  return PumpUntilClosed(frame.hwnd());
}

int Viewer(HINSTANCE) { return ShowViewer(true); }

// The customer's view indicator over the test picture, the support user's view in its middle.
int ViewIndicatorWindow(HINSTANCE) {
  PixelImage picture(1280, 1024);
  PaintTestPicture(picture);
  ViewIndicator indicator({.picture = [&] { return picture; },
                           .view = [] { return ViewRect{300, 200, 900, 650}; }});
  if (!indicator.Open(nullptr, "Viewer scroll position")) return 1;
  return PumpUntilClosed(indicator.hwnd());
}
int ViewerOneToOne(HINSTANCE) { return ShowViewer(false); }

}  // namespace

QS_GALLERY_ENTRY("bar-transmitting-controlled", "customer bar: transmitting, input controlled",
                 TransmittingControlled);
QS_GALLERY_ENTRY("bar-transmitting-locked", "customer bar: transmitting, input locked",
                 TransmittingLocked);
QS_GALLERY_ENTRY("bar-halted-controlled", "customer bar: halted, input controlled",
                 HaltedControlled);
QS_GALLERY_ENTRY("bar-halted-locked", "customer bar: halted, input locked", HaltedLocked);
QS_GALLERY_ENTRY("bar-branded", "customer bar: another colour and caption, switching not allowed",
                 Branded);
QS_GALLERY_ENTRY("input-locked-indicator", "the input-locked indicator in the screen's middle",
                 Indicator);
QS_GALLERY_ENTRY("viewer-frame", "viewer frame: a test picture zoomed, with its panel",
                 Viewer);
QS_GALLERY_ENTRY("view-indicator", "the customer's view indicator framing the support view",
                 ViewIndicatorWindow);
QS_GALLERY_ENTRY("viewer-frame-one-to-one",
                 "viewer frame: a test picture one to one, with scroll bars", ViewerOneToOne);

}  // namespace qs::gallery
