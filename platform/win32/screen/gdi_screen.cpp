#include "platform/win32/screen/gdi_screen.h"

#include <algorithm>
#include <string>

namespace qs {
namespace {

ScreenRect ToScreenRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool GdiScreen::OpenCapture(std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (screen_ != nullptr) return true;
  screen_ = GetDC(nullptr);
  if (screen_ == nullptr) {
    error = "Error while retrieving screen DC: " + std::to_string(GetLastError());
    return false;
  }
  memory_ = MemoryDC(screen_);
  if (!memory_) {
    error = "Error while creating compatible DC: " + std::to_string(GetLastError());
    ReleaseDC(nullptr, screen_);
    screen_ = nullptr;
    return false;
  }
  return true;
}

void GdiScreen::CloseCapture() {
  std::lock_guard<std::mutex> hold(lock_);
  if (previous_bitmap_ != nullptr) SelectObject(memory_.get(), previous_bitmap_);
  previous_bitmap_ = nullptr;
  buffer_.Reset();
  bits_ = nullptr;
  buffer_width_ = buffer_height_ = 0;
  memory_ = MemoryDC(nullptr);
  if (screen_ != nullptr) ReleaseDC(nullptr, screen_);
  screen_ = nullptr;
}

ScreenSize GdiScreen::Size() {
  WindowDC screen(nullptr);
  return {GetDeviceCaps(screen.get(), HORZRES), GetDeviceCaps(screen.get(), VERTRES)};
}

bool GdiScreen::EnsureBuffer(int width, int height) {
  if (bits_ != nullptr && width <= buffer_width_ && height <= buffer_height_) return true;
  width = std::max(width, buffer_width_);
  height = std::max(height, buffer_height_);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  GdiBitmap bitmap(CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap) return false;
  HGDIOBJ previous = SelectObject(memory_.get(), bitmap.get());
  if (previous_bitmap_ == nullptr) previous_bitmap_ = previous;
  buffer_ = std::move(bitmap);
  bits_ = static_cast<uint32_t*>(bits);
  buffer_width_ = width;
  buffer_height_ = height;
  return true;
}

bool GdiScreen::CopyScreen(const ScreenRect& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || screen_ == nullptr || !EnsureBuffer(width, height)) {
    return false;
  }
  if (BitBlt(memory_.get(), 0, 0, width, height, screen_, rect.left, rect.top, SRCCOPY)) {
    GdiFlush();
    return true;
  }
  return false;
}

TileCopyResult GdiScreen::CopyToImage(CaptureImage& image, const ScreenRect& rect) {
  std::lock_guard<std::mutex> hold(lock_);
  const ScreenRect clipped{std::max(rect.left, 0), std::max(rect.top, 0),
                           std::min(rect.right, image.width()),
                           std::min(rect.bottom, image.height())};
  if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return TileCopyResult::kCopied;
  if (!CopyScreen(clipped)) {
    return GetLastError() == 0 ? TileCopyResult::kRetry : TileCopyResult::kFailed;
  }
  const int width = clipped.right - clipped.left;
  for (int y = clipped.top; y < clipped.bottom; ++y) {
    const uint32_t* from = bits_ + static_cast<size_t>(y - clipped.top) * buffer_width_;
    uint32_t* to = image.Row(y) + clipped.left;
    for (int x = 0; x < width; ++x) to[x] = from[x] & 0x00FFFFFF;
  }
  return TileCopyResult::kCopied;
}

void GdiScreen::ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) {
  std::fill(out, out + count, INVALID_COLOUR);
  if (count == 0) return;
  const ScreenSize size = Size();
  std::lock_guard<std::mutex> hold(lock_);
  // One copy of the part of the screen the points span.
  ScreenRect span{size.width, size.height, 0, 0};
  for (size_t i = 0; i < count; ++i) {
    const ScreenPoint p = points[i];
    if (p.x < 0 || p.y < 0 || p.x >= size.width || p.y >= size.height) continue;
    span = {std::min(span.left, p.x), std::min(span.top, p.y), std::max(span.right, p.x + 1),
            std::max(span.bottom, p.y + 1)};
  }
  if (span.right <= span.left || !CopyScreen(span)) return;
  for (size_t i = 0; i < count; ++i) {
    const ScreenPoint p = points[i];
    if (p.x < span.left || p.y < span.top || p.x >= span.right || p.y >= span.bottom) continue;
    out[i] = bits_[static_cast<size_t>(p.y - span.top) * buffer_width_ + (p.x - span.left)] &
             0x00FFFFFF;
  }
}

SystemColourSet GdiScreen::SystemColours() {
  SystemColourSet set;
  for (int index = 0; index <= 30; ++index) {
    const COLORREF c = GetSysColor(index);
    set.Add({GetRValue(c), GetGValue(c), GetBValue(c), 0});
  }
  return set;
}

WindowAtPoint GdiScreen::TopLevelWindowAt(int x, int y) {
  WindowAtPoint found;
  HWND window = WindowFromPoint(POINT{x, y});
  if (window == nullptr) return found;
  window = GetAncestor(window, GA_ROOT);
  if (window == nullptr || window == GetDesktopWindow()) {
    found.kind = WindowAtPoint::Kind::kDesktop;
    return found;
  }
  RECT r;
  if (!GetWindowRect(window, &r)) return found;
  found.kind = WindowAtPoint::Kind::kWindow;
  found.rect = ToScreenRect(r);
  return found;
}

FocusInfo GdiScreen::Focus() {
  FocusInfo focus;
  HWND foreground = GetForegroundWindow();
  RECT r;
  if (foreground != nullptr && GetWindowRect(foreground, &r)) {
    focus.has_foreground = true;
    focus.foreground = ToScreenRect(r);
  }
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (foreground != nullptr &&
      GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info)) {
    focus.thread_info = true;
    focus.caret_blinking = (info.flags & GUI_CARETBLINKING) != 0;
    if (info.hwndCaret != nullptr) {
      focus.has_caret_window = true;
      POINT corners[2] = {{info.rcCaret.left, info.rcCaret.top},
                          {info.rcCaret.right, info.rcCaret.bottom}};
      MapWindowPoints(info.hwndCaret, nullptr, corners, 2);
      focus.caret = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    if (info.hwndActive != nullptr && GetWindowRect(info.hwndActive, &r)) {
      focus.active = ToScreenRect(r);
    }
  }
  return focus;
}

CursorHandle GdiScreen::CurrentCursor() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  if (!GetCursorInfo(&info) || (info.flags & CURSOR_SHOWING) == 0) return 0;
  return reinterpret_cast<CursorHandle>(info.hCursor);
}

CursorHandle GdiScreen::PredefinedCursor(int32_t id) {
  return reinterpret_cast<CursorHandle>(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
}

ScreenPoint GdiScreen::PointerPosition() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

}  // namespace qs
