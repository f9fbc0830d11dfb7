/*
 * Paints the customer-bar cover into a captured image. The bar's side sets its place, colour and
 * localised text under a lock. PaintBanner copies that state out, then draws the fill and the text
 * with GDI into a DIB section that holds a copy of the covered pixels, and writes the result back
 * into the image.
 */
#include "platform/win32/screen/banner_cover.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {
namespace {

COLORREF ColorRefFromPixel(uint32_t pixel) {
  return RGB(PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel));
}

}  // namespace

void BannerCover::SetBar(std::optional<ScreenRect> rect, COLORREF back_colour) {
  std::lock_guard<std::mutex> hold(lock_);
  bar_ = rect;
  back_colour_ = back_colour;
}

void BannerCover::SetText(std::string text) {
  std::lock_guard<std::mutex> hold(lock_);
  text_ = std::move(text);
}

std::optional<ScreenRect> BannerCover::CustomerBarRect() {
  std::lock_guard<std::mutex> hold(lock_);
  return bar_;
}

void BannerCover::PaintBanner(CaptureImage& image, const Banner& banner) {
  COLORREF back_colour;
  std::string text;
  {
    std::lock_guard<std::mutex> hold(lock_);
    back_colour = back_colour_;
    // State is copied under the lock and drawing happens outside it, so SetBar and SetText never
    // wait on GDI; an empty text_ falls back to the banner's own text.
    text = text_.empty() ? std::string(banner.text) : text_;
  }
  // Drawn in a bitmap of the part of the image the banner covers, then copied back.
  const int left = std::max({std::min(banner.fill.left, banner.text_box.left), 0});
  const int top = std::max({std::min(banner.fill.top, banner.text_box.top), 0});
  const int right = std::min(std::max(banner.fill.right, banner.text_box.right), image.width());
  const int bottom = std::min(std::max(banner.fill.bottom, banner.text_box.bottom), image.height());
  // A union lying wholly outside the image paints nothing.
  if (right <= left || bottom <= top) return;
  const int width = right - left;
  const int height = bottom - top;

  WindowDC screen(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down, as the image
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* raw = nullptr;
  GdiBitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &raw, nullptr, 0));
  if (!bitmap) return;
  auto* bits = static_cast<uint32_t*>(raw);
  // The bitmap starts as a copy of the image, so pixels inside the union but outside both
  // rectangles come back unchanged.
  for (int y = 0; y < height; ++y) {
    std::memcpy(bits + static_cast<size_t>(y) * width, image.Row(top + y) + left,
                sizeof(uint32_t) * static_cast<size_t>(width));
  }
  // Converts points to pixels at the screen's vertical DPI, negated so GDI matches the character
  // height; e.g. 10 points at 96 DPI gives -13.
  const int font_height = -MulDiv(banner.font_points, GetDeviceCaps(screen.get(), LOGPIXELSY), 72);
  const std::string face(banner.font);
  GdiFont font(CreateFontA(font_height, 0, 0, 0, banner.font_weight, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face.c_str()));
  GdiBrush brush(CreateSolidBrush(back_colour));
  {
    MemoryDC dc(screen.get());
    SelectObjectScope select_bitmap(dc.get(), bitmap.get());
    SetViewportOrgEx(dc.get(), -left, -top, nullptr);  // draw in screen coordinates
    // The planned fill sits 6 pixels above the bar; the bar's own rectangle is filled too, so
    // that no row of the bar reaches the support side.
    const RECT fill{banner.fill.left, banner.fill.top, banner.fill.right, banner.fill.bottom};
    FillRect(dc.get(), &fill, brush.get());
    RECT box{banner.text_box.left, banner.text_box.top, banner.text_box.right,
             banner.text_box.bottom};
    FillRect(dc.get(), &box, brush.get());
    SelectObjectScope select_font(dc.get(), font.get());
    SetTextColor(dc.get(), ColorRefFromPixel(banner.text_colour));
    SetBkColor(dc.get(), ColorRefFromPixel(banner.text_background));
    // OPAQUE fills behind the glyphs with text_background instead of letting the fill show
    // through.
    SetBkMode(dc.get(), OPAQUE);
    DrawTextA(dc.get(), text.c_str(), -1, &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Flushes GDI's batched drawing so the DIB's memory holds it before that memory is read
    // directly.
    GdiFlush();
  }
  for (int y = 0; y < height; ++y) {
    uint32_t* to = image.Row(top + y) + left;
    const uint32_t* from = bits + static_cast<size_t>(y) * width;
    // The top byte is cleared on the way back, so only the 24 colour bits are stored.
    for (int x = 0; x < width; ++x) to[x] = from[x] & 0x00FFFFFF;
  }
}

}  // namespace qs
