// Device-context scopes: each gives its DC back the way it was obtained when it goes.
// Threading: use a window's DC on the thread that owns the window; a memory DC on one thread at
// a time. Declare GDI objects before the DC and the selections that use them, so that the
// selections are undone first and the objects are free to be deleted.
#pragma once

#include <windows.h>

#include <utility>

namespace qs {

// The client-area DC of a window (GetDC), or of the screen for a null window. A scope: not
// copyable or movable; hold it only while drawing.
class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(GetDC(hwnd)) {}
  ~WindowDC() {
    if (dc_ != nullptr) ReleaseDC(hwnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// BeginPaint/EndPaint around a WM_PAINT handler. A scope: not copyable or movable.
class PaintDC {
 public:
  explicit PaintDC(HWND hwnd) : hwnd_(hwnd) { dc_ = BeginPaint(hwnd, &paint_); }
  ~PaintDC() {
    if (dc_ != nullptr) EndPaint(hwnd_, &paint_);
  }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }
  // The client-area rectangle to paint.
  const RECT& area() const { return paint_.rcPaint; }

 private:
  HWND hwnd_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

// A memory DC compatible with `reference` (the screen when null), deleted when it goes.
// Movable; a moved-from MemoryDC is empty.
class MemoryDC {
 public:
  explicit MemoryDC(HDC reference = nullptr) : dc_(CreateCompatibleDC(reference)) {}
  ~MemoryDC() { Reset(); }
  MemoryDC(MemoryDC&& other) noexcept : dc_(std::exchange(other.dc_, nullptr)) {}
  MemoryDC& operator=(MemoryDC&& other) noexcept {
    if (this != &other) {
      Reset();
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  void Reset() {
    if (dc_ != nullptr) DeleteDC(std::exchange(dc_, nullptr));
  }
  HDC dc_;
};

// Selects a brush, pen, font or bitmap into a DC and selects the previous one back when it
// goes. Regions are not taken: SelectObject copies a region instead of swapping it (use
// SelectClipRgn). Scopes on one DC must end in reverse order; not copyable or movable.
class SelectObjectScope {
 public:
  SelectObjectScope(HDC dc, HBRUSH brush) : SelectObjectScope(dc, HGDIOBJ{brush}) {}
  SelectObjectScope(HDC dc, HPEN pen) : SelectObjectScope(dc, HGDIOBJ{pen}) {}
  SelectObjectScope(HDC dc, HFONT font) : SelectObjectScope(dc, HGDIOBJ{font}) {}
  SelectObjectScope(HDC dc, HBITMAP bitmap) : SelectObjectScope(dc, HGDIOBJ{bitmap}) {}
  ~SelectObjectScope() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
  }
  SelectObjectScope(const SelectObjectScope&) = delete;
  SelectObjectScope& operator=(const SelectObjectScope&) = delete;

  // False when SelectObject refused the object (a bitmap of another format, a bad handle).
  explicit operator bool() const { return previous_ != nullptr; }

 private:
  SelectObjectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  HDC dc_;
  HGDIOBJ previous_;
};

// The format of a 32-bit picture with rows from the top, one 0x00RRGGBB word a pixel, as
// CreateDIBSection, SetDIBitsToDevice and GetDIBits take it.
inline BITMAPINFO TopDownRgb32Format(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace qs
