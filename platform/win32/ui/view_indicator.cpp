/*
 * Shows a small top-most tool window that stretches the picture from its sources into a 320 x 256
 * client area and frames the view rectangle in red. Open sizes and places the window and starts a
 * timer. Each tick only invalidates the window, so every Paint pulls fresh data from both
 * callbacks. Closing by the user destroys the window and kills the timer; the destructor destroys
 * it if it is still open.
 */
#include "platform/win32/ui/view_indicator.h"

#include <utility>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"

namespace qs {

namespace {

// The client area at 96 DPI: a quarter of a 1280 x 1024 screen.
constexpr int CLIENT_WIDTH = 320;
constexpr int CLIENT_HEIGHT = 256;

}  // namespace

ViewIndicator::ViewIndicator(ViewIndicatorSources sources) : sources_(std::move(sources)) {}

ViewIndicator::~ViewIndicator() {
  if (hwnd() != nullptr) Destroy();
}

bool ViewIndicator::Open(HWND owner, const std::string& title) {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  RECT size{0, 0, CLIENT_WIDTH, CLIENT_HEIGHT};
  // This grows the rectangle by the caption and frame of these styles, so that the client area
  // itself is 320 x 256.
  AdjustWindowRectEx(&size, kStyle, FALSE, kExStyle);
  WindowParams params;
  params.class_name = L"Quillscope.ViewIndicator";
  params.style = kStyle;
  params.ex_style = kExStyle;
  params.width = size.right - size.left;
  params.height = size.bottom - size.top;
  // This places the window 20 pixels in from the right edge of the primary screen and 60 down.
  params.x = GetSystemMetrics(SM_CXSCREEN) - params.width - 20;
  params.y = 60;
  params.parent = owner;
  if (!Create(params)) return false;
  SetWindowTextA(hwnd(), title.c_str());
  SetTimer(hwnd(), VIEW_INDICATOR_TIMER, VIEW_INDICATOR_PERIOD_MS, nullptr);
  ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  return true;
}

LRESULT ViewIndicator::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      // Paint covers the whole client with either the picture or a workspace fill, so erasing
      // first would only flicker.
      return 1;
    case WM_TIMER:
      if (wparam == VIEW_INDICATOR_TIMER) InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_SIZE:
      // The stretch depends on the client size, so any resize needs a full redraw.
      InvalidateRect(hwnd(), nullptr, FALSE);
      return 0;
    case WM_CLOSE:
      Destroy();
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd(), VIEW_INDICATOR_TIMER);
      return 0;
    default:
      return DefaultHandling(message, wparam, lparam);
  }
}

void ViewIndicator::Paint() {
  PaintDC paint(hwnd());
  if (!paint) return;
  RECT client;
  GetClientRect(hwnd(), &client);
  const PixelImage picture = sources_.picture ? sources_.picture() : PixelImage();
  // An empty source, or an image with no size, draws the workspace colour and no frame.
  if (picture.width() <= 0 || picture.height() <= 0) {
    FillRect(paint.get(), &client, GetSysColorBrush(COLOR_APPWORKSPACE));
    return;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width();
  // pixels() is handed over as 32 bits per pixel, width x height, with no row padding given.
  info.bmiHeader.biHeight = -picture.height();  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(paint.get(), HALFTONE);
  // HALFTONE stretching needs the brush origin set after the mode is chosen.
  SetBrushOrgEx(paint.get(), 0, 0, nullptr);
  StretchDIBits(paint.get(), 0, 0, client.right, client.bottom, 0, 0, picture.width(),
                picture.height(), picture.pixels().data(), &info, DIB_RGB_COLORS, SRCCOPY);
  const std::optional<ViewRect> view = sources_.view ? sources_.view() : std::nullopt;
  if (!view) return;
  // The view, scaled by the picture's factors, in a one-pixel red frame.
  const RECT frame{MulDiv(view->Left, client.right, picture.width()),
                   MulDiv(view->Top, client.bottom, picture.height()),
                   MulDiv(view->Right, client.right, picture.width()),
                   MulDiv(view->Bottom, client.bottom, picture.height())};
  GdiBrush red(CreateSolidBrush(VIEW_INDICATOR_FRAME));
  FrameRect(paint.get(), &frame, red.get());
}

}  // namespace qs
