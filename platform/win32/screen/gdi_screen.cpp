/*
 * Captures the screen through GDI into two screen-sized, 32-bit, bottom-up DIB sections used as a
 * double buffer. CaptureFrame copies the screen into the spare frame and makes it current only
 * when the copy succeeds. FrameChanges compares the current frame with the previous one once per
 * capture, and the read and copy methods serve pixels from the current frame. ApplyCaptureClip can
 * build a byte-per-pixel mask that limits served pixels to visible windows. One lock guards the
 * frames, the mask and the capture state, while the window, focus and cursor queries use no member
 * state.
 */
#include "platform/win32/screen/gdi_screen.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/screen/frame_compare.h"

namespace qs {
namespace {

ScreenRect ToScreenRect(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

uint32_t PixelFromColorRef(COLORREF c) {
  return PixelRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

BITMAPINFO DibInfo(int width, int height, WORD bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: rows bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The shape of every visible top-level window but the desktop and shell windows, in screen
// coordinates: its rectangle, cut to its window region where it has one. Their union is the
// union of the windows' visible regions, since what covers a window is a window too.
GdiRegion VisibleWindowsRegion() {
  struct Walk {
    HWND desktop;
    HWND shell;
    HRGN all;
  } walk{GetDesktopWindow(), GetShellWindow(), CreateRectRgn(0, 0, 0, 0)};
  // `all` owns the starting region and is what is returned; the callback ORs each window's shape
  // into it through the raw handle in `walk`.
  GdiRegion all(walk.all);
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& w = *reinterpret_cast<Walk*>(context);
        RECT r;
        if (window == w.desktop || window == w.shell || !IsWindowVisible(window) ||
            !GetWindowRect(window, &r)) {
          return TRUE;
        }
        GdiRegion shape(CreateRectRgnIndirect(&r));
        GdiRegion cut(CreateRectRgn(0, 0, 0, 0));
        // A window region is relative to the window's top-left corner, so it is shifted to screen
        // coordinates before cutting the rectangle. ERROR means the window has no region, and it
        // keeps its full rectangle.
        if (GetWindowRgn(window, cut.get()) != ERROR) {
          OffsetRgn(cut.get(), r.left, r.top);
          CombineRgn(shape.get(), shape.get(), cut.get(), RGN_AND);
        }
        CombineRgn(w.all, w.all, shape.get(), RGN_OR);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&walk));
  return all;
}

std::vector<RECT> RegionRects(HRGN region) {
  // The first call asks only for the size; a size of 0 or a failed second call gives no
  // rectangles.
  const DWORD size = GetRegionData(region, 0, nullptr);
  if (size == 0) return {};
  std::vector<uint8_t> data(size);
  auto* header = reinterpret_cast<RGNDATA*>(data.data());
  if (GetRegionData(region, size, header) == 0) return {};
  const auto* rects = reinterpret_cast<const RECT*>(header->Buffer);
  return {rects, rects + header->rdh.nCount};
}

}  // namespace

bool GdiScreen::OpenCapture(std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  // When already open, this returns true and leaves the frames as they are.
  if (screen_ != nullptr) return true;
  screen_ = GetDC(nullptr);
  if (screen_ == nullptr) {
    error = "Error while retrieving screen DC: " + std::to_string(GetLastError());
    return false;
  }
  width_ = GetDeviceCaps(screen_, HORZRES);
  height_ = GetDeviceCaps(screen_, VERTRES);
  memory_.emplace(screen_);
  // Each failure releases whatever was set up before it, so a failed open leaves the object
  // closed.
  if (!*memory_) {
    error = "Error while creating compatible DC: " + std::to_string(GetLastError());
    Release();
    return false;
  }
  for (Frame& frame : frames_) {
    const BITMAPINFO info = DibInfo(width_, height_, 32);
    void* bits = nullptr;
    frame.bitmap.Reset(CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!frame.bitmap) {
      error = "Error while creating DIB section: " + std::to_string(GetLastError());
      Release();
      return false;
    }
    frame.bits = static_cast<uint32_t*>(bits);
    std::memset(bits, 0, sizeof(uint32_t) * static_cast<size_t>(width_) * height_);
  }
  // The memory DC's first bitmap is kept so that Release can select it back, since a bitmap still
  // selected into a DC cannot be deleted.
  original_bitmap_ = SelectObject(memory_->get(), frames_[0].bitmap.get());
  current_ = 0;
  frame_ok_ = true;  // black, as the CaptureImage starts
  // compared_ true makes FrameChanges report nothing until CaptureFrame stores a new frame.
  compared_ = true;
  return true;
}

void GdiScreen::CloseCapture() {
  std::lock_guard<std::mutex> hold(lock_);
  Release();
}

void GdiScreen::Release() {
  // The order matters: deselect the frame, delete the frames, then the memory DC, then release the
  // screen DC.
  if (original_bitmap_ != nullptr) SelectObject(memory_->get(), original_bitmap_);
  original_bitmap_ = nullptr;
  for (Frame& frame : frames_) {
    frame.bitmap.Reset();
    frame.bits = nullptr;
  }
  memory_.reset();
  if (screen_ != nullptr) ReleaseDC(nullptr, screen_);
  screen_ = nullptr;
  frame_ok_ = false;
  clip_active_ = false;
  clip_.clear();
}

ScreenSize GdiScreen::Size() {
  WindowDC screen(nullptr);
  return {GetDeviceCaps(screen.get(), HORZRES), GetDeviceCaps(screen.get(), VERTRES)};
}

bool GdiScreen::CopyScreenInto(int index) {
  SelectObject(memory_->get(), frames_[static_cast<size_t>(index)].bitmap.get());
  // Copies in bands of ScreenCopyBandRows(width_) rows; e.g. with 100-row bands, a 1080-row screen
  // takes 10 full bands and one of 80 rows. A band that still fails after its retries fails the
  // whole frame.
  const int band = ScreenCopyBandRows(width_);
  for (int top = 0; top < height_; top += band) {
    if (!CopyScreenBand(top, std::min(band, height_ - top))) return false;
  }
  GdiFlush();
  return true;
}

bool GdiScreen::CopyScreenBand(int top, int rows) {
  // Makes up to SCREEN_COPY_RETRIES + 1 attempts, 1 ms apart, counted in copy_retries_. A retry
  // happens only when the failure left no error code; any error code fails at once. While
  // failing_copies_ is above zero, each attempt uses one up and fails without calling BitBlt.
  for (int attempt = 0;; ++attempt) {
    SetLastError(0);
    bool copied;
    if (failing_copies_ > 0) {
      --failing_copies_;
      copied = false;
    } else {
      copied = BitBlt(memory_->get(), 0, top, width_, rows, screen_, 0, top, SRCCOPY) != FALSE;
    }
    if (copied) return true;
    if (GetLastError() != 0 || attempt >= SCREEN_COPY_RETRIES) return false;
    ++copy_retries_;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool GdiScreen::CaptureFrame() {
  std::lock_guard<std::mutex> hold(lock_);
  if (screen_ == nullptr) return false;
  // The other frame holds the previous picture until the copy succeeds.
  const int next = 1 - current_;
  // On failure current_ still names the last good frame, but frame_ok_ false makes pixel reads and
  // copies fail until a later capture succeeds.
  frame_ok_ = CopyScreenInto(next);
  if (frame_ok_) {
    current_ = next;
    compared_ = false;
  }
  return frame_ok_;
}

bool GdiScreen::FrameChanges(int tile_width, int tile_height, std::vector<ChangedTile>& out) {
  std::lock_guard<std::mutex> hold(lock_);
  out.clear();
  // Nothing is reported when the capture is closed or the current pair was already compared.
  if (screen_ == nullptr || compared_) return true;
  // Marked before comparing, so a second call for the same frame returns no tiles. The negative
  // stride steps from screen row 0 backwards through memory, width_ pixels per row.
  compared_ = true;
  // Bottom-up rows: the top row is stored last.
  CompareFrames(
      {Row(current_, 0), Row(1 - current_, 0), -static_cast<ptrdiff_t>(width_), width_, height_},
      tile_width, tile_height, out);
  return true;
}

void GdiScreen::ReadScreenPixels(const ScreenPoint* points, size_t count, uint32_t* out) {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < count; ++i) {
    const ScreenPoint p = points[i];
    const bool readable =
        frame_ok_ && screen_ != nullptr && p.x >= 0 && p.y >= 0 && p.x < width_ && p.y < height_;
    // Points outside the screen read as INVALID_COLOUR, as does any point when closed or after a
    // failed capture; other points drop the top byte.
    out[i] = readable ? Row(current_, p.y)[p.x] & 0x00FFFFFF : INVALID_COLOUR;
  }
}

uint32_t GdiScreen::ReadImagePixel(const CaptureImage& image, int x, int y) {
  std::lock_guard<std::mutex> hold(lock_);
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return INVALID_COLOUR;
  // Pixels past the screen's size but inside the image skip the clip test.
  if (x < width_ && y < height_ && !InClip(x, y)) return INVALID_COLOUR;
  return image.At(x, y);
}

TileCopyResult GdiScreen::CopyToImage(CaptureImage& image, const ScreenRect& rect) {
  std::lock_guard<std::mutex> hold(lock_);
  if (screen_ == nullptr || !frame_ok_) return TileCopyResult::kFailed;
  const int left = std::max(rect.left, 0);
  const int top = std::max(rect.top, 0);
  // Clamped to both the image and the screen; pixels InClip rejects keep their old value in the
  // image.
  const int right = std::min({rect.right, image.width(), width_});
  const int bottom = std::min({rect.bottom, image.height(), height_});
  for (int y = top; y < bottom; ++y) {
    const uint32_t* from = Row(current_, y);
    uint32_t* to = image.Row(y);
    for (int x = left; x < right; ++x) {
      if (InClip(x, y)) to[x] = from[x] & 0x00FFFFFF;
    }
  }
  return TileCopyResult::kCopied;
}

void GdiScreen::ApplyCaptureClip(CaptureImage& image, bool windows_only) {
  if (!windows_only) {
    std::lock_guard<std::mutex> hold(lock_);
    clip_active_ = false;
    clip_.clear();
    return;
  }
  // Window shapes and the desktop colour are gathered before the lock is taken, so the window walk
  // does not run under it.
  const GdiRegion windows = VisibleWindowsRegion();
  const std::vector<RECT> rects = RegionRects(windows.get());
  const uint32_t desktop = PixelFromColorRef(GetSysColor(COLOR_DESKTOP));
  std::lock_guard<std::mutex> hold(lock_);
  if (screen_ == nullptr) return;
  // One byte per screen pixel, set to 1 inside any window rectangle; e.g. a rectangle from (-10,5)
  // to (20,8) marks columns 0 to 19 of rows 5 to 7.
  clip_.assign(static_cast<size_t>(width_) * height_, 0);
  for (const RECT& r : rects) {
    const int left = std::max<int>(r.left, 0);
    const int right = std::min<int>(r.right, width_);
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, height_); ++y) {
      if (right > left) {
        std::memset(clip_.data() + static_cast<size_t>(y) * width_ + left, 1,
                    static_cast<size_t>(right - left));
      }
    }
  }
  clip_active_ = true;
  const int width = std::min(width_, image.width());
  const int height = std::min(height_, image.height());
  for (int y = 0; y < height; ++y) {
    uint32_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      // Image pixels outside the mask are painted the desktop colour, and pixels past the screen's
      // size are left alone.
      if (!InClip(x, y)) row[x] = desktop;
    }
  }
}

SystemColourSet GdiScreen::SystemColours() {
  // Each colour as the screen can show it: drawn into a screen-compatible pixel and read back.
  WindowDC screen(nullptr);
  GdiBitmap pixel(CreateCompatibleBitmap(screen.get(), 1, 1));
  MemoryDC dc(screen.get());
  SelectObjectScope select(dc.get(), pixel.get());
  SystemColourSet set;
  // Reads system colour indices 0 to 30, each stored as the value the screen's pixel format gives
  // back; a failed read keeps the requested colour.
  for (int index = 0; index <= 30; ++index) {
    const COLORREF wanted = GetSysColor(index);
    SetPixelV(dc.get(), 0, 0, wanted);
    COLORREF shown = GetPixel(dc.get(), 0, 0);
    if (shown == CLR_INVALID) shown = wanted;
    set.Add({GetRValue(shown), GetGValue(shown), GetBValue(shown), 0});
  }
  return set;
}

WindowAtPoint GdiScreen::TopLevelWindowAt(int x, int y) {
  WindowAtPoint found;
  HWND window = WindowFromPoint(POINT{x, y});
  if (window == nullptr) return found;
  // The desktop window has no root of its own.
  if (window != GetDesktopWindow()) window = GetAncestor(window, GA_ROOT);
  if (window == nullptr) return found;
  // A point over the desktop reports kDesktop with no rectangle.
  if (window == GetDesktopWindow()) {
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
  if (foreground == nullptr || !GetWindowRect(foreground, &r)) return focus;
  focus.has_foreground = true;
  focus.foreground = ToScreenRect(r);
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info)) return focus;
  focus.thread_info = true;
  focus.caret_blinking = (info.flags & GUI_CARETBLINKING) != 0;
  if (info.hwndCaret != nullptr) {
    focus.has_caret_window = true;
    POINT corners[2] = {{info.rcCaret.left, info.rcCaret.top},
                        {info.rcCaret.right, info.rcCaret.bottom}};
    // The caret rectangle is in the caret window's client coordinates, and mapping to a null
    // window turns it into screen coordinates.
    MapWindowPoints(info.hwndCaret, nullptr, corners, 2);
    focus.caret = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  }
  if (info.hwndActive != nullptr && GetWindowRect(info.hwndActive, &r)) {
    focus.active = ToScreenRect(r);
  }
  return focus;
}

CursorHandle GdiScreen::CurrentCursor() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  // A hidden cursor reports 0; if GetCursorInfo fails, GetCursor supplies this thread's cursor
  // instead.
  if (GetCursorInfo(&info)) {
    return (info.flags & CURSOR_SHOWING) != 0 ? reinterpret_cast<CursorHandle>(info.hCursor) : 0;
  }
  return reinterpret_cast<CursorHandle>(GetCursor());
}

CursorHandle GdiScreen::PredefinedCursor(int32_t id) {
  return reinterpret_cast<CursorHandle>(LoadCursorW(nullptr, MAKEINTRESOURCEW(id)));
}

std::optional<std::string> GdiScreen::WindowClassUnderPointer() {
  POINT p{};
  if (!GetCursorPos(&p)) return std::nullopt;
  const HWND window = WindowFromPoint(p);
  char name[256] = {};
  // No window under the pointer, or no class name, gives nothing; names longer than the buffer are
  // cut.
  if (window == nullptr || GetClassNameA(window, name, static_cast<int>(sizeof name)) == 0) {
    return std::nullopt;
  }
  return std::string(name);
}

ScreenPoint GdiScreen::PointerPosition() {
  POINT p{};
  // A failed GetCursorPos leaves the position at (0, 0).
  GetCursorPos(&p);
  return {p.x, p.y};
}

}  // namespace qs
