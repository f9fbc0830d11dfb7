#include "platform/win32/ui/viewer_frame.h"

#include <utility>

#include "core/ui/role_window_layout.h"
#include "core/viewer/view_geometry.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"

namespace qs {

namespace {

constexpr COLORREF ATTENTION_TEXT = RGB(200, 0, 0);
constexpr int STATUS_STRIP_HEIGHT_96DPI = 22;
constexpr int STATUS_TEXT_INSET = 6;

int ScreenDpi() {
  WindowDC screen(nullptr);
  return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

int StatusStripHeight() { return MulDiv(STATUS_STRIP_HEIGHT_96DPI, ScreenDpi(), 96); }

// Paints `picture` scaled into `draw` with halftone smoothing.
void StretchPicture(HDC dc, const TileRect& draw, const PixelImage& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width();
  info.bmiHeader.biHeight = -picture.height();  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, HALFTONE);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  StretchDIBits(dc, draw.x, draw.y, draw.width, draw.height, 0, 0, picture.width(),
                picture.height(), picture.pixels().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

ViewerFrame::ViewerFrame(RemoteScreen& screen, SupportCommands& commands,
                         const LocalizedTexts& texts, ViewerFrameOptions options)
    : screen_(screen), commands_(commands), texts_(texts), options_(std::move(options)) {}

ViewerFrame::~ViewerFrame() = default;

bool ViewerFrame::Open() {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
                           WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  DialogTemplate frame(L"", {0, 0, VIEWER_FRAME_WIDTH, VIEWER_FRAME_HEIGHT}, kStyle,
                       WS_EX_ACCEPTFILES | WS_EX_APPWINDOW);
  frame.Add(DialogControl::kStatic, VIEWER_STATUS_STRIP_ID, L"", {0, 0, 10, 10},
            SS_LEFTNOWORDWRAP | SS_CENTERIMAGE | SS_NOPREFIX);
  if (!CreateModeless(frame, nullptr)) return false;
  // Hidden, minimised, shown and restored: the way to the front above other programs.
  ShowWindow(hwnd(), SW_HIDE);
  ShowWindow(hwnd(), SW_MINIMIZE);
  ShowWindow(hwnd(), SW_SHOW);
  ShowWindow(hwnd(), SW_RESTORE);
  return true;
}

bool ViewerFrame::OnInit() {
  SetWindowTextA(hwnd(), options_.caption.c_str());
  if (HICON big = LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXICON))) {
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  }
  if (HICON small = LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXSMICON))) {
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  status_font_ = MakeArialFont(9, false);
  SendMessageW(Item(VIEWER_STATUS_STRIP_ID), WM_SETFONT,
               reinterpret_cast<WPARAM>(status_font_.get()), FALSE);

  RECT window;
  GetWindowRect(hwnd(), &window);
  const WindowPlacement place =
      CentredPlacement(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                       window.right - window.left, window.bottom - window.top);
  SetWindowPos(hwnd(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  LayOutStatusStrip();
  return false;  // the picture keeps the focus, not the strip
}

RECT ViewerFrame::PictureArea() const {
  RECT client{};
  GetClientRect(hwnd(), &client);
  client.bottom = std::max(client.top, client.bottom - StatusStripHeight());
  return client;
}

void ViewerFrame::LayOutStatusStrip() {
  RECT client;
  GetClientRect(hwnd(), &client);
  const int height = StatusStripHeight();
  MoveWindow(Item(VIEWER_STATUS_STRIP_ID), STATUS_TEXT_INSET, client.bottom - height,
             std::max(0, static_cast<int>(client.right) - 2 * STATUS_TEXT_INSET), height, TRUE);
  InvalidateRect(hwnd(), nullptr, FALSE);
}

INT_PTR ViewerFrame::HandleMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return TRUE;
    case WM_ERASEBKGND: {
      // Only the strip: the picture area is painted whole by Paint.
      RECT client;
      GetClientRect(hwnd(), &client);
      client.top = PictureArea().bottom;
      FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
      SetWindowLongPtrW(hwnd(), DWLP_MSGRESULT, 1);
      return TRUE;
    }
    case WM_SIZE:
      LayOutStatusStrip();
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, status_attention_ ? ATTENTION_TEXT : GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DROPFILES: {
      const std::vector<std::string> paths = TakeDroppedFiles(reinterpret_cast<HDROP>(wparam));
      if (options_.files_dropped) options_.files_dropped(paths);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void ViewerFrame::Paint() {
  PaintDC paint(hwnd());
  const RECT area = PictureArea();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width > 0 && height > 0) {
    screen_.image().TakeDirty();
    const PixelImage picture = screen_.image().Snapshot();
    MemoryDC back(paint.get());
    GdiBitmap bitmap(CreateCompatibleBitmap(paint.get(), width, height));
    SelectObjectScope select(back.get(), bitmap.get());
    const RECT whole{0, 0, width, height};
    FillRect(back.get(), &whole, GetSysColorBrush(COLOR_APPWORKSPACE));
    const TileRect draw = ScaledDrawRect(width, height, picture.width(), picture.height());
    if (draw.width > 0 && draw.height > 0) StretchPicture(back.get(), draw, picture);
    BitBlt(paint.get(), area.left, area.top, width, height, back.get(), 0, 0, SRCCOPY);
  }
  if (!painted_) {
    painted_ = true;
    commands_.ViewerPainted();
  }
}

void ViewerFrame::InvalidateRemotePart(const TileRect& rect) {
  const RECT area = PictureArea();
  int remote_width = 0;
  int remote_height = 0;
  {
    auto hold = screen_.image().Lock();
    remote_width = screen_.image().pixels().width();
    remote_height = screen_.image().pixels().height();
  }
  const TileRect draw = ScaledDrawRect(area.right - area.left, area.bottom - area.top,
                                       remote_width, remote_height);
  const TileRect part = MapRemoteToDrawRect(rect, draw, remote_width, remote_height);
  const RECT dirty{area.left + part.x, area.top + part.y, area.left + part.x + part.width,
                   area.top + part.y + part.height};
  InvalidateRect(hwnd(), &dirty, FALSE);
}

void ViewerFrame::TileShown(const TileRect& rect) {
  Caller().Post([this, rect] { InvalidateRemotePart(rect); });
}

void ViewerFrame::FormatChanged(int /*width*/, int /*height*/) {
  // The picture is scaled to the window: a new size only needs a whole repaint.
  Caller().Post([this] { InvalidateRect(hwnd(), nullptr, FALSE); });
}

void ViewerFrame::ShowStatus(std::string_view text, bool attention) {
  Caller().Post([this, line = std::string(text), attention] { SetStatus(line, attention); });
}

void ViewerFrame::SetStatus(const std::string& text, bool attention) {
  status_attention_ = attention;
  SetWindowTextA(Item(VIEWER_STATUS_STRIP_ID), text.c_str());
  InvalidateRect(Item(VIEWER_STATUS_STRIP_ID), nullptr, TRUE);
}

void ViewerFrame::PlaybackEnded() { SetStatus(texts_.TextB(TEXT_PLAYBACK_FINISHED), true); }

bool ViewerFrame::PumpMessages(std::chrono::milliseconds wait) {
  return PumpRoleWindow(hwnd(), wait, PumpKeys::kToWindow);
}

}  // namespace qs
