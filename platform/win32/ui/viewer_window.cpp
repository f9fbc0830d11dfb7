/*
 * Drives the child window that shows the remote screen. Each decoded tile is copied from the
 * shared image into a 32-bit top-down DIB back buffer, and only the client part it covers is
 * invalidated. Paint then either stretches the buffer into the view's draw rectangle or blits it
 * at the scroll offset, fills the bands the picture leaves bare and inverts the pointer mark. A
 * new screen format is only recorded when it arrives; the next paint takes it, rebuilding the
 * buffer, placing the frame and setting the bars. Scrolling, sizing, zoom and auto-scroll all end
 * in ViewMoved, which publishes the visible rectangle under a lock for other threads.
 */
#include "platform/win32/ui/viewer_window.h"

#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qs {

namespace {

// HandleMessage runs OnAutoScrollTimer only for this id; other timers are ignored.
constexpr UINT_PTR AUTO_SCROLL_TIMER = 1;

// Turns an origin-and-size tile into edges: {10, 20, 30, 40} gives left 10, top 20, right 40,
// bottom 60.
RECT ToRect(const TileRect& part) {
  return {part.x, part.y, part.x + part.width, part.y + part.height};
}

// Empty or inverted bands draw nothing, so Paint can pass bands that vanish when the picture fills
// the client.
void FillBand(HDC dc, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  const RECT band{left, top, right, bottom};
  FillRect(dc, &band, GetSysColorBrush(COLOR_APPWORKSPACE));
}

// Only the low word holds the notification code; SB_TOP, SB_BOTTOM and any other code give
// nothing, and OnScroll then ignores the message.
std::optional<ScrollRequest> RequestOf(WPARAM wparam) {
  switch (LOWORD(wparam)) {
    case SB_LINEUP:
      return ScrollRequest::kLineBack;
    case SB_LINEDOWN:
      return ScrollRequest::kLineForward;
    case SB_PAGEUP:
      return ScrollRequest::kPageBack;
    case SB_PAGEDOWN:
      return ScrollRequest::kPageForward;
    case SB_THUMBTRACK:
      return ScrollRequest::kThumbTrack;
    case SB_THUMBPOSITION:
      return ScrollRequest::kThumbPosition;
    case SB_ENDSCROLL:
      return ScrollRequest::kEnd;
    default:
      return std::nullopt;
  }
}

// Every unlisted message becomes kMiddle; HandleMessage calls this only for button messages, so
// the default covers just the three middle-button ones.
ViewerMouseAction ButtonAction(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return ViewerMouseAction::kLeftDown;
    case WM_LBUTTONUP:
      return ViewerMouseAction::kLeftUp;
    case WM_LBUTTONDBLCLK:
      return ViewerMouseAction::kLeftDoubleClick;
    case WM_RBUTTONDOWN:
      return ViewerMouseAction::kRightDown;
    case WM_RBUTTONUP:
      return ViewerMouseAction::kRightUp;
    case WM_RBUTTONDBLCLK:
      return ViewerMouseAction::kRightDoubleClick;
    default:
      return ViewerMouseAction::kMiddle;
  }
}

}  // namespace

// The capture maps client points to remote pixels through the view and forwards events to the
// host, reporting false when the host has no input handler.
ViewerWindow::ViewerWindow(ViewerImage& image, ViewerWindowHost host)
    : image_(image),
      host_(std::move(host)),
      capture_([this](int x, int y) { return view_.MapToRemote(x, y); },
               [this](const InputEvent& event) { return host_.input && host_.input(event); }) {}

ViewerWindow::~ViewerWindow() {
  // Puts the memory DC's original bitmap back so the back buffer is no longer selected into it
  // when the members are destroyed.
  if (buffer_dc_ && buffer_dc_original_ != nullptr) {
    SelectObject(buffer_dc_.get(), buffer_dc_original_);
  }
}

bool ViewerWindow::Create(HWND parent) {
  // The view learns the system's scroll-bar thickness before any size or format reaches it.
  view_.SetScrollBarSizes(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL));
  WindowParams params;
  params.class_name = L"Quillscope.Viewer";
  // Without CS_DBLCLKS the double-click messages handled below would never arrive.
  params.class_style = CS_DBLCLKS;
  params.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_HSCROLL | WS_VSCROLL;
  params.x = 0;
  params.y = 0;
  // The window starts at 0x0; its real size arrives later through WM_SIZE, which feeds the view in
  // Sized.
  params.width = 0;
  params.height = 0;
  params.parent = parent;
  params.menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(VIEWER_WINDOW_ID));
  if (!Window::Create(params)) return false;
  // Both bar styles are set so the bars can appear, but they start hidden; ApplyScrollBars shows
  // each only when the view asks for it.
  ShowScrollBar(hwnd(), SB_BOTH, FALSE);
  // HandleMessage offers every message to the clipboard viewer first, and WM_DESTROY leaves the
  // chain again.
  clipboard_viewer_.Join(hwnd());
  return true;
}

void ViewerWindow::FormatChanged(int width, int height) {
  // Only the view records the size; the buffer, placement and bars wait for ApplyNewFormat, which
  // this invalidation brings about at the next paint.
  view_.SetRemoteSize(width, height);
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewerWindow::TileShown(const TileRect& rect) {
  // The pixels go into the back buffer before the area is invalidated, so the repaint draws them;
  // ClientPartOf maps the remote tile into client coordinates, scaled or scrolled.
  CopyFromImage(rect);
  InvalidateClientPart(view_.ClientPartOf(rect));
}

void ViewerWindow::PointerMoved(int x, int y) {
  // The old mark position is read before the move so that both the old and the new squares are
  // repainted; nothing happens when the view reports no change.
  const std::optional<ScreenPoint> before = view_.drawn_mark();
  if (!view_.MoveRemotePointer(x, y)) return;
  InvalidateMark(before);
  InvalidateMark(view_.PointerMarkAt());
}

bool ViewerWindow::ToggleZoom() {
  SetScaled(!view_.scaled());
  return view_.scaled();
}

void ViewerWindow::SetScaled(bool scaled) {
  // Every view change keeps this order: change the view, bring the bars in line, then ViewMoved
  // publishes the rectangle and repaints.
  view_.SetScaled(scaled);
  ApplyScrollBars();
  ViewMoved();
}

void ViewerWindow::ResetScroll() {
  view_.ResetScroll();
  ApplyScrollBars();
  ViewMoved();
}

std::optional<ViewRect> ViewerWindow::VisibleRect() const {
  // Called from other threads; only a copy leaves the lock.
  std::lock_guard<std::mutex> hold(visible_lock_);
  return visible_;
}

LRESULT ViewerWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (clipboard_viewer_.Handle(message, wparam, lparam, host_.clipboard_changed)) return 0;
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // Paint covers every pixel
    case WM_SIZE:
      Sized();
      return 0;
    case WM_HSCROLL:
      OnScroll(ScrollAxis::kHorizontal, wparam);
      return 0;
    case WM_VSCROLL:
      OnScroll(ScrollAxis::kVertical, wparam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      // One move feeds both leave tracking with auto-scroll and the capture, in that order.
      CaptureMouse(ViewerMouseAction::kMove, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      CaptureMouse(ButtonAction(message), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
      // While a button is held its release comes here wherever the pointer goes, so that no
      // button stays down at the customer.
      if ((wparam & (MK_LBUTTON | MK_RBUTTON)) != 0) {
        SetCapture(hwnd());
        SetFocus(hwnd());  // the wheel goes to the window with the focus
      } else if (GetCapture() == hwnd()) {
        ReleaseCapture();
      }
      return 0;
    case WM_MOUSEWHEEL: {
      // The wheel's point comes in screen pixels.
      POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ScreenToClient(hwnd(), &at);
      // The wheel delta travels with the converted client point.
      CaptureMouse(ViewerMouseAction::kWheel, at.x, at.y, GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // The customer's, not this desktop's: no system menu, no Alt+F4 here.
      CaptureKey(message, wparam, lparam);
      return 0;
    case WM_MOUSELEAVE:
      // The next mouse move asks for leave tracking again; OnAutoScrollTimer reads this flag to
      // tell the pointer has left.
      tracking_leave_ = false;
      return 0;
    case WM_TIMER:
      if (wparam == AUTO_SCROLL_TIMER) OnAutoScrollTimer();
      return 0;
    case WM_SETCURSOR:
      // The cursor is replaced only over the client area and only when the host gives a non-null
      // handle; returning TRUE keeps the default handling from setting the arrow.
      if (LOWORD(lparam) == HTCLIENT && host_.cursor) {
        if (HCURSOR cursor = host_.cursor()) {
          SetCursor(cursor);
          return TRUE;
        }
      }
      return DefaultHandling(message, wparam, lparam);
    case WM_DESTROY:
      // The auto-scroll timer stops and the clipboard chain is left before default destruction
      // runs.
      KillTimer(hwnd(), AUTO_SCROLL_TIMER);
      clipboard_viewer_.Leave();
      return DefaultHandling(message, wparam, lparam);
    default:
      return DefaultHandling(message, wparam, lparam);
  }
}

void ViewerWindow::Paint() {
  // A pending format is applied before drawing so the buffer and bars match it; a missing buffer
  // is built from the whole image.
  if (view_.new_format()) ApplyNewFormat();
  if (!buffer_) RebuildBuffer();
  PaintDC paint(hwnd());
  // Without a valid paint DC nothing is drawn and the paint is not counted.
  if (!paint) return;
  ++paints_;
  last_paint_area_ = paint.area();
  HDC dc = paint.get();
  RECT client;
  GetClientRect(hwnd(), &client);
  if (view_.scaled()) {
    const TileRect draw = view_.DrawRect();
    FillBand(dc, 0, 0, client.right, draw.y);
    FillBand(dc, 0, draw.y + draw.height, client.right, client.bottom);
    FillBand(dc, 0, draw.y, draw.x, draw.y + draw.height);
    FillBand(dc, draw.x + draw.width, draw.y, client.right, draw.y + draw.height);
    if (draw.width > 0 && draw.height > 0 && buffer_size_.width > 0) {
      // The brush origin is reset after choosing HALFTONE, as GDI requires for that mode.
      SetStretchBltMode(dc, HALFTONE);
      SetBrushOrgEx(dc, 0, 0, nullptr);
      StretchBlt(dc, draw.x, draw.y, draw.width, draw.height, buffer_dc_.get(), 0, 0,
                 buffer_size_.width, buffer_size_.height, SRCCOPY);
    }
  } else {
    const ScreenPoint scroll = view_.scroll();
    // One to one example: buffer 1920 wide, scroll.x 400 gives shown_width 1520; a paint area
    // 0..1600 is cut to 1520 columns copied from source x 400, and the band from 1520 to the
    // client's right is filled.
    const int shown_width = std::max(0, buffer_size_.width - scroll.x);
    const int shown_height = std::max(0, buffer_size_.height - scroll.y);
    const RECT& area = paint.area();
    const int right = std::min<int>(area.right, shown_width);
    const int bottom = std::min<int>(area.bottom, shown_height);
    if (right > area.left && bottom > area.top) {
      BitBlt(dc, area.left, area.top, right - area.left, bottom - area.top, buffer_dc_.get(),
             area.left + scroll.x, area.top + scroll.y, SRCCOPY);
    }
    FillBand(dc, shown_width, 0, client.right, client.bottom);
    // The bottom band stops at the picture's right edge, because the right band already covers the
    // corner.
    FillBand(dc, 0, shown_height, std::min<int>(shown_width, client.right), client.bottom);
  }
  // The mark is drawn last so it inverts the finished picture.
  DrawMark(dc);
  // ready fires once here on the first real paint; afterwards only ApplyNewFormat fires it again.
  if (!painted_) {
    painted_ = true;
    if (host_.ready) host_.ready();
  }
}

void ViewerWindow::ApplyNewFormat() {
  const ScreenSize desktop{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const ScreenSize extra = host_.frame_extra ? host_.frame_extra() : ScreenSize{};
  const std::optional<WindowPlacement> place = view_.TakeNewFormatPlacement(desktop, extra);
  // When the view gives no placement, nothing else changes.
  if (!place) return;
  RebuildBuffer();
  if (host_.place_frame) host_.place_frame(*place);
  ApplyScrollBars();
  ViewMoved();
  // On the very first paint painted_ is still false here, so ready is left to Paint and fires just
  // once.
  if (painted_ && host_.ready) host_.ready();
}

void ViewerWindow::RebuildBuffer() {
  // The lock is held for the whole rebuild so the image cannot change size during the copy.
  auto hold = image_.Lock();
  const PixelImage& pixels = image_.pixels();
  if (!buffer_dc_) buffer_dc_ = MemoryDC(nullptr);
  // The old bitmap is deselected before buffer_ is replaced, so the old DIB is not selected when
  // it is released.
  if (buffer_dc_original_ != nullptr) {
    SelectObject(buffer_dc_.get(), buffer_dc_original_);
    buffer_dc_original_ = nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // At least 1x1 keeps the DIB request valid before any format; buffer_size_ keeps the real size,
  // which may be zero, so Paint then draws no picture.
  info.bmiHeader.biWidth = std::max(1, pixels.width());
  info.bmiHeader.biHeight = -std::max(1, pixels.height());  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  buffer_ = GdiBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  buffer_bits_ = static_cast<uint32_t*>(bits);
  // A failed creation leaves the size zero and buffer_ empty, so the next Paint tries again.
  buffer_size_ = buffer_ ? ScreenSize{pixels.width(), pixels.height()} : ScreenSize{};
  if (!buffer_) return;
  buffer_dc_original_ = SelectObject(buffer_dc_.get(), buffer_.get());
  if (!pixels.pixels().empty()) {
    std::memcpy(buffer_bits_, pixels.pixels().data(), pixels.pixels().size() * sizeof(uint32_t));
  }
}

void ViewerWindow::CopyFromImage(const TileRect& rect) {
  {
    auto hold = image_.Lock();
    const PixelImage& pixels = image_.pixels();
    // Only a buffer of the image's exact size takes a partial copy; any mismatch falls through to
    // a full rebuild.
    if (buffer_ && pixels.width() == buffer_size_.width && pixels.height() == buffer_size_.height) {
      // The tile is clamped to the image: x -8 with width 64 on a 1920-wide image gives columns 0
      // to 56.
      const int left = std::max(0, rect.x);
      const int top = std::max(0, rect.y);
      const int right = std::min(pixels.width(), rect.x + rect.width);
      const int bottom = std::min(pixels.height(), rect.y + rect.height);
      // GDI must finish any pending drawing from the DIB before its bits are written directly.
      GdiFlush();
      for (int y = top; y < bottom && left < right; ++y) {
        std::memcpy(buffer_bits_ + static_cast<size_t>(y) * buffer_size_.width + left,
                    pixels.Row(y) + left, static_cast<size_t>(right - left) * sizeof(uint32_t));
      }
      return;
    }
  }
  // The inner scope released the image lock first because RebuildBuffer takes it again.
  RebuildBuffer();  // the image changed size: take all of it
  InvalidateRect(hwnd(), nullptr, FALSE);
}

void ViewerWindow::Sized() {
  RECT window;
  GetWindowRect(hwnd(), &window);
  // The window rectangle includes the scroll bars, so the view gets the whole area whichever bars
  // show.
  view_.SetClientArea(window.right - window.left, window.bottom - window.top);
  // Showing or hiding a bar resizes the client and re-enters here; the flag stops that nested call
  // from reapplying bars while the view still learns the size.
  if (applying_bars_) return;
  ApplyScrollBars();
  ViewMoved();
}

void ViewerWindow::ApplyScrollBars() {
  // Nothing happens while a format is pending or before the window exists.
  if (view_.new_format() || hwnd() == nullptr) return;
  applying_bars_ = true;
  const auto apply = [&](int bar, const ScrollBarState& state, ScrollBarState& shown) {
    // shown_horizontal_ and shown_vertical_ hold what the window last got, so unchanged bars are
    // not touched.
    if (state == shown) return;
    if (state.shown) {
      SCROLLINFO info{
          sizeof(SCROLLINFO), SIF_ALL, state.min, state.max, static_cast<UINT>(state.page),
          state.position,     0};
      SetScrollInfo(hwnd(), bar, &info, TRUE);
    }
    if (state.shown != shown.shown) ShowScrollBar(hwnd(), bar, state.shown ? TRUE : FALSE);
    shown = state;
  };
  apply(SB_HORZ, view_.HorizontalBar(), shown_horizontal_);
  apply(SB_VERT, view_.VerticalBar(), shown_vertical_);
  applying_bars_ = false;
}

void ViewerWindow::OnScroll(ScrollAxis axis, WPARAM wparam) {
  const std::optional<ScrollRequest> request = RequestOf(wparam);
  if (!request) return;
  // The thumb's track position is read from the bar because the message carries only 16 bits of
  // it.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_TRACKPOS, 0, 0, 0, 0, 0};
  GetScrollInfo(hwnd(), axis == ScrollAxis::kHorizontal ? SB_HORZ : SB_VERT, &info);
  if (view_.Scroll(axis, *request, info.nTrackPos)) {
    ApplyScrollBars();
    ViewMoved();
  }
}

void ViewerWindow::ViewMoved() {
  {
    std::lock_guard<std::mutex> hold(visible_lock_);
    // Before any format remote_width is 0 and visible_ stays empty, so VisibleRect returns
    // nothing.
    if (view_.remote_width() > 0) visible_ = view_.VisibleRect();
  }
  InvalidateRect(hwnd(), nullptr, FALSE);
  // No view rectangle goes out before the first paint.
  if (painted_ && host_.view_changed) host_.view_changed();
}

void ViewerWindow::InvalidateClientPart(const TileRect& part) {
  if (part.width <= 0 || part.height <= 0) return;
  const RECT dirty = ToRect(part);
  InvalidateRect(hwnd(), &dirty, FALSE);
}

void ViewerWindow::InvalidateMark(std::optional<ScreenPoint> at) {
  if (at) InvalidateClientPart({at->x, at->y, POINTER_MARK_SIZE, POINTER_MARK_SIZE});
}

void ViewerWindow::DrawMark(HDC dc) {
  const std::optional<ScreenPoint> at = view_.PointerMarkAt();
  // Where the mark was drawn, or that none was, is recorded so PointerMoved can invalidate the old
  // square.
  view_.NoteMarkDrawn(at);
  if (!at) return;
  // Black with a white cross of two-pixel lines, combined by exclusive or: the cross inverts
  // what lies under it, the rest stays.
  constexpr int kMiddle = POINTER_MARK_SIZE / 2 - 1;
  PatBlt(dc, at->x, at->y + kMiddle, POINTER_MARK_SIZE, 2, DSTINVERT);
  PatBlt(dc, at->x + kMiddle, at->y, 2, kMiddle, DSTINVERT);
  PatBlt(dc, at->x + kMiddle, at->y + kMiddle + 2, 2, POINTER_MARK_SIZE - kMiddle - 2, DSTINVERT);
}

void ViewerWindow::OnMouseMove(int x, int y) {
  if (!tracking_leave_) {
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd(), 0};
    // The flag is set only when the leave request succeeded, so a failed request is retried on the
    // next move.
    tracking_leave_ = TrackMouseEvent(&track) != FALSE;
  }
  // The timer starts on the first move that asks for auto-scroll and stops on the first that does
  // not.
  const bool run = view_.AutoScrollPointerMoved(x, y);
  if (run && !auto_scrolling_) {
    auto_scrolling_ = SetTimer(hwnd(), AUTO_SCROLL_TIMER, AUTO_SCROLL_PERIOD_MS, nullptr) != 0;
  } else if (!run && auto_scrolling_) {
    KillTimer(hwnd(), AUTO_SCROLL_TIMER);
    auto_scrolling_ = false;
  }
}

void ViewerWindow::CaptureMouse(ViewerMouseAction action, int x, int y, int wheel) {
  capture_.Mouse({action, x, y, wheel});
}

void ViewerWindow::CaptureKey(UINT message, WPARAM wparam, LPARAM lparam) {
  // Bit 30 of lparam is the key's previous state and bit 24 the extended-key flag.
  const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
  capture_.Key(
      {static_cast<uint16_t>(wparam), up, (lparam & (1 << 30)) != 0, (lparam & (1 << 24)) != 0});
}

void ViewerWindow::OnAutoScrollTimer() {
  POINT pointer{};
  GetCursorPos(&pointer);
  // The pointer counts as over the client only when this window is under it and the point lies
  // inside the client rectangle, not on a scroll bar.
  bool over_client = WindowFromPoint(pointer) == hwnd();
  if (over_client) {
    ScreenToClient(hwnd(), &pointer);
    RECT client;
    GetClientRect(hwnd(), &client);
    over_client = PtInRect(&client, pointer) != FALSE;
  }
  if (!over_client && !tracking_leave_) {
    // The pointer went elsewhere: the next move over the window starts the timer again.
    KillTimer(hwnd(), AUTO_SCROLL_TIMER);
    auto_scrolling_ = false;
    return;
  }
  // The tick is told whether the pointer is over the client; bars and view update only when it
  // reports a scroll.
  if (view_.AutoScrollTick(over_client)) {
    ApplyScrollBars();
    ViewMoved();
  }
}

}  // namespace qs
