// Plain top-level windows in a solid colour for capture tests, and waiting for what the screen
// shows. Windows live on the test's thread; Pump runs their messages.
#pragma once

#include <windows.h>

#include <functional>

#include "core/screen/screen_port.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/screen/gdi_screen.h"
#include "tests/support/wait.h"

namespace qs::test {

inline void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

inline LRESULT CALLBACK SolidWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT client;
    GetClientRect(hwnd, &client);
    FillRect(reinterpret_cast<HDC>(wparam), &client,
             reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A borderless, top-most window filled with `colour` (0x00RRGGBB) at `rect` (screen pixels).
class SolidWindow {
 public:
  SolidWindow(const ScreenRect& rect, uint32_t colour, DWORD extra_style = 0)
      : brush_(CreateSolidBrush(RGB(PixelRed(colour), PixelGreen(colour), PixelBlue(colour)))) {
    static const ATOM kClass = [] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = SolidWindowProc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"QsSolidTestWindow";
      window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
      return RegisterClassW(&window_class);
    }();
    (void)kClass;
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"QsSolidTestWindow", L"solid",
                            WS_POPUP | extra_style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush_.get()));
    ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd_);
    Pump();
  }
  ~SolidWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    Pump();
  }
  SolidWindow(const SolidWindow&) = delete;
  SolidWindow& operator=(const SolidWindow&) = delete;

  HWND hwnd() const { return hwnd_; }

 private:
  GdiBrush brush_;
  HWND hwnd_ = nullptr;
};

// Takes frames (pumping messages between them) until the screen shows `colour` at the point.
inline bool WaitForPixel(GdiScreen& screen, ScreenPoint point, uint32_t colour) {
  return WaitUntil([&] {
    Pump();
    screen.CaptureFrame();
    uint32_t pixel = INVALID_COLOUR;
    screen.ReadScreenPixels(&point, 1, &pixel);
    return pixel == colour;
  });
}

}  // namespace qs::test
