/*
 * Shows a shaped, topmost, non-activating popup that marks a screen point published from another
 * thread. Show takes the window's outline from the black pixels of the indicator bitmap, or from a
 * built-in arrow, creates the window at the screen centre and starts a 250 ms timer. Each tick
 * moves the window to the latest target and repaints it red with a white outline.
 * LockedIndicatorTarget packs both coordinates into one 64-bit atomic, so a reader never sees half
 * of a new point.
 */
#include "platform/win32/ui/locked_indicator.h"

#include <string_view>
#include <vector>

#include "core/ui/role_window_layout.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"

namespace qs {

namespace {

constexpr UINT_PTR FOLLOW_TIMER = 1;
constexpr UINT FOLLOW_INTERVAL_MS = 250;

// The region of the points for which `inside(x, y)` holds, built from the runs of each row
// (adjacent rectangles merged, which the system wants of a window region).
template <typename Inside>
GdiRegion RegionFromRows(int width, int height, Inside inside) {
  // Starts empty, and each run is OR-ed in. Example: in a row where x 3 to 5 are inside, the inner
  // loops stop at start 3 and x 6 and add the one-pixel-high rectangle (3, y)-(6, y + 1).
  GdiRegion shape(CreateRectRgn(0, 0, 0, 0));
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < width) {
      while (x < width && !inside(x, y)) ++x;
      const int start = x;
      while (x < width && inside(x, y)) ++x;
      if (x > start) {
        GdiRegion run(CreateRectRgn(start, y, x, y + 1));
        CombineRgn(shape.get(), shape.get(), run.get(), RGN_OR);
      }
    }
  }
  return shape;
}

// The region of the black pixels of a monochrome bitmap.
GdiRegion RegionFromMask(HBITMAP bitmap, SIZE& size) {
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) {
    return {};
  }
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  format.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks for top-down rows, so pixels[y * width + x] is row y counted from the
  // top, as window coordinates count.
  format.bmiHeader.biHeight = -info.bmHeight;
  format.bmiHeader.biPlanes = 1;
  // 32-bit output gives one uint32_t per pixel whatever the bitmap's own depth; the low 24 bits
  // hold the colour.
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  MemoryDC dc;
  if (GetDIBits(dc.get(), bitmap, 0, info.bmHeight, pixels.data(), &format, DIB_RGB_COLORS) ==
      0) {
    return {};
  }
  // `size` is written only once the pixels were read, so a failure returns an empty region and
  // leaves the caller's size unchanged.
  size = {info.bmWidth, info.bmHeight};
  return RegionFromRows(info.bmWidth, info.bmHeight, [&](int x, int y) {
    // Black means all three colour bytes are zero; the unused top byte is masked off.
    return (pixels[static_cast<size_t>(y) * info.bmWidth + x] & 0xFFFFFF) == 0;
  });
}

// A pointer arrow with its tip at the top-left corner, each mark two pixels square.
GdiRegion ArrowShape(SIZE& size) {
  static constexpr std::string_view kArrow[] = {
      "#",          "##",         "###",        "####",      "#####",       "######",
      "#######",    "########",   "#########",  "##########", "###########", "#######",
      "### ####",   "##  ####",   "#    ####",  "     ####",  "      ##",
  };
  constexpr int kScale = 2;
  // The widest row has 11 marks and there are 17 rows, so the arrow is 22 by 34 pixels.
  constexpr int kWidth = 11 * kScale;
  constexpr int kHeight = static_cast<int>(std::size(kArrow)) * kScale;
  size = {kWidth, kHeight};
  return RegionFromRows(kWidth, kHeight, [](int x, int y) {
    const std::string_view row = kArrow[y / kScale];
    // Each mark covers kScale by kScale pixels: pixel (5, 3) reads row 1, column 2. Columns past
    // the end of a shorter row, and spaces, are outside.
    return x / kScale < static_cast<int>(row.size()) && row[x / kScale] == '#';
  });
}

}  // namespace

void LockedIndicatorTarget::Set(int x, int y) {
  // x goes to the high 32 bits and y to the low, each as its unsigned bit pattern so negative
  // coordinates survive; e.g. (-1, 5) packs to 0xFFFFFFFF00000005.
  packed_.store((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) |
                static_cast<uint32_t>(y));
}

std::optional<POINT> LockedIndicatorTarget::Get() const {
  const uint64_t packed = packed_.load();
  if (packed == kUnset) return std::nullopt;
  // Going back through uint32_t to int32_t turns the bit patterns into the original signed values,
  // negatives included.
  return POINT{static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)),
               static_cast<int32_t>(static_cast<uint32_t>(packed))};
}

LockedIndicator::LockedIndicator(const LockedIndicatorTarget* target) : target_(target) {}

LockedIndicator::~LockedIndicator() { Destroy(); }

bool LockedIndicator::Show(HWND owner) {
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleW(nullptr), BITMAP_INDICATOR,
                                                   IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
  if (bitmap != nullptr) {
    shape_ = RegionFromMask(bitmap, size_);
    DeleteObject(bitmap);
  }
  RECT box{};
  // An empty region from the mask, as from an all-white bitmap, also falls back to the arrow, so
  // the window gets a visible shape.
  if (!shape_ || GetRgnBox(shape_.get(), &box) == NULLREGION) shape_ = ArrowShape(size_);

  WindowParams params;
  params.class_name = L"Quillscope.LockedIndicator";
  params.style = WS_POPUP;
  params.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
  // The screen centre holds only until FollowTarget finds a target that has been set.
  params.x = GetSystemMetrics(SM_CXSCREEN) / 2;
  params.y = GetSystemMetrics(SM_CYSCREEN) / 2;
  params.width = size_.cx;
  params.height = size_.cy;
  params.parent = owner;
  if (!Create(params)) return false;
  // The window owns the region it is given: hand it a copy and keep ours for the outline.
  GdiRegion window_shape(CreateRectRgn(0, 0, 0, 0));
  // RGN_COPY ignores the second source, so the copy is an exact duplicate of shape_.
  CombineRgn(window_shape.get(), shape_.get(), nullptr, RGN_COPY);
  // FALSE: no redraw, because the window is not shown yet.
  SetWindowRgn(hwnd(), window_shape.Release(), FALSE);
  // Placed before showing, so the window does not first flash at the centre when a target is
  // already known.
  FollowTarget();
  ShowWindow(hwnd(), SW_SHOWNOACTIVATE);
  SetTimer(hwnd(), FOLLOW_TIMER, FOLLOW_INTERVAL_MS, nullptr);
  return true;
}

void LockedIndicator::FollowTarget() {
  if (target_ == nullptr) return;
  const std::optional<POINT> at = target_->Get();
  if (!at) return;
  RECT now;
  GetWindowRect(hwnd(), &now);
  // An unchanged position skips SetWindowPos, which would otherwise run on every 250 ms tick.
  if (now.left == at->x && now.top == at->y) return;
  // Passing HWND_TOPMOST again on each move puts the indicator back above other topmost windows.
  SetWindowPos(hwnd(), HWND_TOPMOST, at->x, at->y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT LockedIndicator::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      if (wparam == FOLLOW_TIMER) {
        FollowTarget();
        // The window is invalidated on every tick, moved or not, so it is repainted if something
        // drew over it.
        InvalidateRect(hwnd(), nullptr, FALSE);
        return 0;
      }
      break;
    case WM_PAINT: {
      PaintDC paint(hwnd());
      GdiBrush fill(CreateSolidBrush(LOCKED_INDICATOR_RED));
      FillRgn(paint.get(), shape_.get(), fill.get());
      // A one-pixel white frame along the region's edge, drawn over the red fill.
      FrameRgn(paint.get(), shape_.get(), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 1, 1);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // A click on the indicator does not activate it, so the active window keeps the focus.
      return MA_NOACTIVATE;
    case WM_DESTROY:
      // The timer belongs to the window, so it is stopped here, before the window goes.
      KillTimer(hwnd(), FOLLOW_TIMER);
      break;
    default:
      break;
  }
  return DefaultHandling(message, wparam, lparam);
}

}  // namespace qs
