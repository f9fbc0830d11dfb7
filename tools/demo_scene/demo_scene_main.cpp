// demo_scene.exe: a customer desktop that keeps changing, for the demo and the latency bench.
//
//   demo_scene.exe [--seconds N] [--beacon X,Y]
//
// Runs N seconds (default 30), or until one of its windows is closed. A calm backdrop fills the
// screen; a notes window has text typed into its edit control, a picture window and a clock
// window drift across the screen, and the latency beacon (a small topmost window at X,Y in screen
// coordinates, by default where the synthetic desktop has it) is redrawn with the wall-clock time
// every 20 ms, so that the support side can tell how old the picture it shows is. The windows
// draw their own title strips: under Wine without a window manager nobody else does.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/headless/latency_beacon.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"

namespace qs::demo {
namespace {

using headless::LatencyBeaconRect;

constexpr UINT_PTR kBeaconTimer = 1;
constexpr UINT_PTR kMotionTimer = 2;
constexpr UINT_PTR kTypingTimer = 3;
constexpr UINT_PTR kEndTimer = 4;
constexpr UINT kBeaconPeriodMs = 20;
constexpr UINT kMotionPeriodMs = 40;
constexpr UINT kTypingPeriodMs = 70;

constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE;
constexpr DWORD kFramed = WS_POPUP | WS_BORDER | WS_VISIBLE;
constexpr int kTitleHeight = 22;

const wchar_t kNotesText[] =
    L"Hello from the customer's desk!\r\n"
    L"The printer in room 4 prints every page twice since this morning's update. "
    L"The driver settings look right to me, and turning it off and on did not help.\r\n"
    L"Could you have a look at the queue while I keep typing here?\r\n\r\n";

GdiFont MakeFont(int height, int weight) {
  return GdiFont(CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
}

// A 32-bit top-down DIB section of width x height selected into a memory DC.
// Threading: its creating thread. Lifetime: owns the bitmap and the DC.
class PixelCanvas {
 public:
  PixelCanvas(int width, int height) : width_(width), height_(height) {
    const BITMAPINFO info = TopDownRgb32Format(width, height);
    void* bits = nullptr;
    bitmap_ = GdiBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<uint32_t*>(bits);
    if (bitmap_) SelectObject(dc_.get(), bitmap_.get());
  }
  uint32_t* Row(int y) { return bits_ + static_cast<size_t>(y) * width_; }
  bool valid() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  HDC dc() const { return dc_.get(); }

 private:
  int width_;
  int height_;
  MemoryDC dc_;
  GdiBitmap bitmap_;
  uint32_t* bits_ = nullptr;
};

uint32_t Rgb(double red, double green, double blue) {
  auto channel = [](double value) { return static_cast<uint32_t>(std::clamp(value, 0.0, 255.0)); };
  return channel(blue) | (channel(green) << 8) | (channel(red) << 16);
}

// The backdrop: a vertical gradient over the whole screen with a line naming the scene.
// It also runs the scene's clocks. Threading: the main thread.
class Backdrop final : public Window {
 public:
  bool Open(int width, int height) {
    return Create({.class_name = L"QuillscopeDemo.Backdrop",
                   .title = L"Demo desktop",
                   .style = kPopup,
                   .ex_style = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                   .x = 0,
                   .y = 0,
                   .width = width,
                   .height = height});
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_PAINT) {
      Paint();
      return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_WINDOWPOSCHANGING) {  // always below the scene's windows
      reinterpret_cast<WINDOWPOS*>(lparam)->hwndInsertAfter = HWND_BOTTOM;
      return 0;
    }
    return DefaultHandling(message, wparam, lparam);
  }

 private:
  void Paint() {
    PaintDC paint(hwnd());
    RECT client;
    GetClientRect(hwnd(), &client);
    const int bands = 64;
    for (int band = 0; band < bands; ++band) {
      const double t = static_cast<double>(band) / (bands - 1);
      GdiBrush brush(
          CreateSolidBrush(RGB(static_cast<int>(36 + 20 * t), static_cast<int>(82 - 30 * t),
                               static_cast<int>(120 - 40 * t))));
      RECT strip{0, client.bottom * band / bands, client.right, client.bottom * (band + 1) / bands};
      FillRect(paint.get(), &strip, brush.get());
    }
    GdiFont font = MakeFont(15, FW_NORMAL);
    SelectObjectScope select(paint.get(), font.get());
    SetBkMode(paint.get(), TRANSPARENT);
    SetTextColor(paint.get(), RGB(190, 210, 225));
    RECT line{0, client.bottom - 30, client.right - 16, client.bottom - 8};
    DrawTextW(paint.get(), L"Quillscope demo: the customer's desktop", -1, &line,
              DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  }
};

// The latency beacon: a borderless topmost window over the beacon's rectangle that shows the
// wall-clock time of its last redraw. Threading: the main thread.
class BeaconWindow final : public Window {
 public:
  bool Open(ScreenPoint origin) {
    const ScreenRect area = LatencyBeaconRect(origin);
    return Create({.class_name = L"QuillscopeDemo.Beacon",
                   .title = L"Latency beacon",
                   .style = kPopup,
                   .ex_style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                   .x = area.left,
                   .y = area.top,
                   .width = area.right - area.left,
                   .height = area.bottom - area.top});
  }
  // Draws the current time at once.
  void Redraw() {
    WindowDC dc(hwnd());
    if (dc) Draw(dc.get());
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_PAINT) {
      PaintDC paint(hwnd());
      if (paint) Draw(paint.get());
      return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return DefaultHandling(message, wparam, lparam);
  }

 private:
  static void Draw(HDC dc) {
    const ScreenRect area = LatencyBeaconRect({0, 0});
    PixelImage image(area.right, area.bottom);
    headless::DrawLatencyBeacon(image, headless::WallClockMillis(), {0, 0});
    const BITMAPINFO info = TopDownRgb32Format(image.width(), image.height());
    SetDIBitsToDevice(dc, 0, 0, image.width(), image.height(), 0, 0, 0, image.height(),
                      image.pixels().data(), &info, DIB_RGB_COLORS);
  }
};

// A framed window with a title strip of its own along its top; closing one ends the scene.
// Derived windows paint below kTitleHeight. Threading: the main thread.
class SceneWindow : public Window {
 protected:
  SceneWindow() : title_font_(MakeFont(13, FW_BOLD)) {}
  // A window whose area below the title strip is client_width x client_height.
  bool Open(const wchar_t* class_name, const wchar_t* title, int x, int y, int client_width,
            int client_height) {
    title_ = title;
    return Create({.class_name = class_name,
                   .background = GetSysColorBrush(COLOR_WINDOW),
                   .title = title,
                   .style = kFramed,
                   .x = x,
                   .y = y,
                   .width = client_width + 2,
                   .height = client_height + kTitleHeight + 2});
  }
  virtual void PaintBody(HDC) {}

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_PAINT) {
      PaintDC paint(hwnd());
      if (!paint) return 0;
      PaintTitle(paint.get());
      PaintBody(paint.get());
      return 0;
    }
    if (message == WM_CLOSE) {
      PostQuitMessage(0);
      return 0;
    }
    return DefaultHandling(message, wparam, lparam);
  }

 private:
  void PaintTitle(HDC dc) {
    RECT client;
    GetClientRect(hwnd(), &client);
    GdiBrush brush(CreateSolidBrush(RGB(38, 84, 160)));
    RECT strip{0, 0, client.right, kTitleHeight};
    FillRect(dc, &strip, brush.get());
    SelectObjectScope select(dc, title_font_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT text{8, 0, client.right - 8, kTitleHeight};
    DrawTextW(dc, title_.c_str(), -1, &text,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
  }

  std::wstring title_;
  GdiFont title_font_;
};

// A scene window that drifts across the screen and bounces off its edges.
class DriftingWindow : public SceneWindow {
 public:
  void Step(int screen_width, int screen_height) {
    RECT place;
    GetWindowRect(hwnd(), &place);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    int x = place.left + dx_;
    int y = place.top + dy_;
    if (x < kMargin || x + width > screen_width - kMargin) dx_ = -dx_;
    if (y < kTopClear || y + height > screen_height - kBottomClear) dy_ = -dy_;
    x = std::clamp(x, kMargin, screen_width - kMargin - width);
    y = std::clamp(y, kTopClear, screen_height - kBottomClear - height);
    SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

 protected:
  DriftingWindow(int dx, int dy) : dx_(dx), dy_(dy) {}

 private:
  // The top strip stays clear for the customer's bar, the bottom one for the beacon.
  static constexpr int kMargin = 16;
  static constexpr int kTopClear = 80;
  static constexpr int kBottomClear = 40;
  int dx_;
  int dy_;
};

// A generated landscape: sky, sun, hills and a lake with the sun's reflection.
class PictureWindow final : public DriftingWindow {
 public:
  PictureWindow() : DriftingWindow(4, 3), canvas_(kWidth, kHeight) { DrawLandscape(); }
  bool Open(int x, int y) {
    return SceneWindow::Open(L"QuillscopeDemo.Picture", L"Picture - lake.png", x, y, kWidth,
                             kHeight);
  }

 protected:
  void PaintBody(HDC dc) override {
    if (canvas_.valid()) BitBlt(dc, 0, kTitleHeight, kWidth, kHeight, canvas_.dc(), 0, 0, SRCCOPY);
  }

 private:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;

  void DrawLandscape() {
    if (!canvas_.valid()) return;
    const double sun_x = 220, sun_y = 70, sun_radius = 26;
    const int horizon = 130;
    for (int y = 0; y < kHeight; ++y) {
      uint32_t* row = canvas_.Row(y);
      for (int x = 0; x < kWidth; ++x) {
        const double t = static_cast<double>(y) / horizon;
        double r = 255 - 150 * t, g = 170 - 60 * t, b = 90 + 120 * t;  // dusk sky
        const double sun = std::hypot(x - sun_x, y - sun_y);
        if (sun < sun_radius) {
          r = 255, g = 220, b = 120;
        } else if (sun < sun_radius * 3) {  // glow
          const double glow = 1 - (sun - sun_radius) / (sun_radius * 2);
          r += (255 - r) * glow * 0.5, g += (200 - g) * glow * 0.5, b += (120 - b) * glow * 0.3;
        }
        const double far_hill = horizon - 28 - 18 * std::sin(x / 37.0) - 8 * std::sin(x / 11.0 + 1);
        const double near_hill = horizon - 6 - 14 * std::sin(x / 53.0 + 2);
        if (y >= far_hill) r = 92, g = 74, b = 110;
        if (y >= near_hill) r = 48, g = 70 + 20 * std::sin(x / 9.0), b = 62;
        if (y >= horizon) {  // the lake, with the sun's reflection in stripes
          const double depth = static_cast<double>(y - horizon) / (kHeight - horizon);
          r = 40 + 30 * (1 - depth), g = 70 + 30 * (1 - depth), b = 120 + 40 * (1 - depth);
          if (std::abs(x - sun_x) < sun_radius * (1 - depth) && (y / 3) % 2 == 0) {
            r = 240, g = 190, b = 110;
          }
        }
        row[x] = Rgb(r, g, b);
      }
    }
  }

  PixelCanvas canvas_;
};

// The time of day in large digits, redrawn as it moves.
class ClockWindow final : public DriftingWindow {
 public:
  ClockWindow() : DriftingWindow(-5, 2), font_(MakeFont(30, FW_BOLD)) {}
  bool Open(int x, int y) {
    return SceneWindow::Open(L"QuillscopeDemo.Clock", L"Clock", x, y, 220, 70);
  }
  void Tick() {
    RECT body{0, kTitleHeight, 10000, 10000};
    InvalidateRect(hwnd(), &body, TRUE);
  }

 protected:
  void PaintBody(HDC dc) override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t text[32];
    wsprintfW(text, L"%02d:%02d:%02d.%d", now.wHour, now.wMinute, now.wSecond,
              now.wMilliseconds / 100);
    RECT body;
    GetClientRect(hwnd(), &body);
    body.top = kTitleHeight;
    SelectObjectScope select(dc, font_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(30, 60, 110));
    DrawTextW(dc, text, -1, &body, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }

 private:
  GdiFont font_;
};

// A notes window whose edit control is typed into, a character at a time.
class NotesWindow final : public SceneWindow {
 public:
  NotesWindow() : font_(MakeFont(15, FW_NORMAL)) {}
  bool Open(int x, int y) {
    constexpr int kWidth = 380;
    constexpr int kHeight = 200;
    if (!SceneWindow::Open(L"QuillscopeDemo.Notes", L"Notes - message to support", x, y, kWidth,
                           kHeight)) {
      return false;
    }
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL,
                            8, kTitleHeight + 6, kWidth - 16, kHeight - 12, hwnd(), nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (edit_ != nullptr)
      SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE);
    return edit_ != nullptr;
  }
  // Types the next character; starts over on an empty page after the whole text.
  void TypeNext() {
    if (next_ >= std::wstring_view(kNotesText).size()) {
      SetWindowTextW(edit_, L"");
      next_ = 0;
    }
    const wchar_t character = kNotesText[next_++];
    if (character == L'\n') return;  // the \r types the line break
    SendMessageW(edit_, WM_CHAR, character, 1);
  }

 private:
  GdiFont font_;
  HWND edit_ = nullptr;
  size_t next_ = 0;
};

// Owns the scene's windows and moves them on its timers. Threading: the main thread.
class Scene final : public Window {
 public:
  bool Open(int seconds, ScreenPoint beacon) {
    width_ = GetSystemMetrics(SM_CXSCREEN);
    height_ = GetSystemMetrics(SM_CYSCREEN);
    if (!backdrop_.Open(width_, height_) || !notes_.Open(40, height_ - 290) ||
        !picture_.Open(width_ / 2 - 60, 150) || !clock_.Open(width_ - 320, height_ / 2) ||
        !beacon_.Open(beacon)) {
      return false;
    }
    if (!Create({.class_name = L"QuillscopeDemo.Scene", .title = L"Demo scene", .style = 0}))
      return false;
    SetTimer(hwnd(), kBeaconTimer, kBeaconPeriodMs, nullptr);
    SetTimer(hwnd(), kMotionTimer, kMotionPeriodMs, nullptr);
    SetTimer(hwnd(), kTypingTimer, kTypingPeriodMs, nullptr);
    SetTimer(hwnd(), kEndTimer, static_cast<UINT>(seconds) * 1000, nullptr);
    return true;
  }

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message != WM_TIMER) return DefaultHandling(message, wparam, lparam);
    switch (wparam) {
      case kBeaconTimer:
        beacon_.Redraw();
        break;
      case kMotionTimer:
        picture_.Step(width_, height_);
        clock_.Step(width_, height_);
        clock_.Tick();
        break;
      case kTypingTimer:
        notes_.TypeNext();
        break;
      case kEndTimer:
        PostQuitMessage(0);
        break;
    }
    return 0;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  Backdrop backdrop_;
  NotesWindow notes_;
  PictureWindow picture_;
  ClockWindow clock_;
  BeaconWindow beacon_;
};

}  // namespace
}  // namespace qs::demo

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int seconds = 30;
  qs::ScreenPoint beacon = qs::headless::BEACON_ORIGIN;
  for (int i = 1; i < __argc; ++i) {
    const bool has_value = i + 1 < __argc;
    if (std::strcmp(__argv[i], "--seconds") == 0 && has_value) {
      seconds = std::max(1, std::atoi(__argv[++i]));
    } else if (std::strcmp(__argv[i], "--beacon") == 0 && has_value &&
               std::sscanf(__argv[i + 1], "%d,%d", &beacon.x, &beacon.y) == 2) {
      ++i;
    } else {
      return 2;
    }
  }
  qs::demo::Scene scene;
  if (!scene.Open(seconds, beacon)) return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
