// The GDI screen's capture pass on the real screen (Wine here), at the display's size, beside
// the anchor of one plain full-screen BitBlt measured in the same run. A pass is what the
// capture loop does with each frame: the frame (a full-screen BitBlt into a DIB section), its
// row-by-row comparison with the previous frame, and the marking of the changed tiles and of the
// window at each first changed pixel. The comparison is also shown beside the core's sampling
// pass, which reads the same frame. Both on a still screen and on a screen where a window of
// ours redraws a progress bar and a counter between passes (outside the timed part).
// Prints milliseconds per operation (median of the rounds).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/screen/capture_sampler.h"
#include "core/screen/pixel_image.h"
#include "core/screen/tile_grid.h"
#include "core/screen/tile_layout.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"
#include "platform/win32/screen/gdi_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A window that redraws a progress bar and a counter each time Advance is called, as a busy
// program on the customer's desktop does. Single-threaded: created, advanced and destroyed on
// the bench's thread, which pumps its messages.
class RedrawingWindow final : public qs::Window {
 public:
  static constexpr RECT kArea{20, 20, 420, 80};  // client coordinates of the redrawn region

  bool Open(int x, int y) {
    qs::WindowParams params;
    params.class_name = L"Quillscope.BenchRedraw";
    params.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    params.style = WS_POPUP | WS_VISIBLE;
    params.ex_style = WS_EX_TOPMOST;
    params.x = x;
    params.y = y;
    params.width = 440;
    params.height = 300;
    if (!Create(params)) return false;
    Pump();
    return true;
  }

  // Redraws the region with the next step and waits until the screen shows it.
  void Advance() {
    ++step_;
    InvalidateRect(hwnd(), &kArea, FALSE);
    UpdateWindow(hwnd());
    GdiFlush();
    Pump();
  }

 private:
  static void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message != WM_PAINT) return DefaultHandling(message, wparam, lparam);
    qs::PaintDC paint(hwnd());
    const int filled = kArea.left + (step_ * 7) % (kArea.right - kArea.left);
    const RECT done{kArea.left, kArea.top, filled, kArea.top + 24};
    const RECT left{filled, kArea.top, kArea.right, kArea.top + 24};
    FillRect(paint.get(), &done, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    FillRect(paint.get(), &left, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    RECT text{kArea.left, kArea.top + 30, kArea.right, kArea.bottom};
    FillRect(paint.get(), &text, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const std::wstring label = L"Copying file " + std::to_wstring(step_) + L" of 10000";
    DrawTextW(paint.get(), label.c_str(), -1, &text, DT_LEFT | DT_TOP | DT_SINGLELINE);
    return 0;
  }

  int step_ = 0;
};

// The medians of one scenario's rounds, per step of the pass.
struct PassFigures {
  double capture = 0;
  double compare = 0;
  double mark = 0;
  double pass = 0;  // capture + comparison + marking, the median of their sums
  double sampling = 0;
  double tiles = 0;  // changed tiles per pass (median)
};

class PassBench {
 public:
  PassBench(qs::GdiScreen& screen, qs::ScreenSize size, const qs::TileLayout& layout)
      : screen_(screen),
        size_(size),
        layout_(layout),
        image_(size.width, size.height),
        sampler_(screen, grid_, image_, size, layout.tile_width(), layout.tile_height()) {}

  // `rounds` passes, each after `between` (untimed). Before each sampling pass the grid is
  // clean and the image holds the previous frame, as in an idle capture loop.
  PassFigures Run(int rounds, const std::function<void()>& between) {
    std::vector<double> capture, compare, mark, pass, sampling, tiles;
    for (int i = 0; i < rounds; ++i) {
      between();
      grid_.Reset(size_.width, size_.height, layout_.tile_width(), layout_.tile_height());
      const auto t0 = Clock::now();
      screen_.CaptureFrame();
      const auto t1 = Clock::now();
      screen_.FrameChanges(layout_.tile_width(), layout_.tile_height(), changes_);
      const auto t2 = Clock::now();
      sampler_.MarkChangedTiles(changes_);
      const auto t3 = Clock::now();
      grid_.Reset(size_.width, size_.height, layout_.tile_width(), layout_.tile_height());
      const auto t4 = Clock::now();
      sampler_.SampleForChanges();
      const auto t5 = Clock::now();
      // What the encoder's copies leave behind: the image holds this frame.
      screen_.CopyToImage(image_, {0, 0, size_.width, size_.height});
      capture.push_back(Ms(t0, t1));
      compare.push_back(Ms(t1, t2));
      mark.push_back(Ms(t2, t3));
      pass.push_back(Ms(t0, t3));
      sampling.push_back(Ms(t4, t5));
      tiles.push_back(static_cast<double>(changes_.size()));
    }
    return {Median(capture), Median(compare), Median(mark), Median(pass), Median(sampling),
            Median(tiles)};
  }

 private:
  qs::GdiScreen& screen_;
  const qs::ScreenSize size_;
  const qs::TileLayout layout_;
  qs::TileGrid grid_;
  qs::CaptureImage image_;
  qs::CaptureSampler sampler_;
  std::vector<qs::ChangedTile> changes_;
};

void PrintScenario(const char* name, const PassFigures& f, double blit) {
  std::printf("  %s (%.0f changed tiles per pass)\n", name, f.tiles);
  std::printf("    pass: frame + comparison + marking   %7.2f ms  (%.2f x the BitBlt; goal <= 1.5)\n",
              f.pass, f.pass / blit);
  std::printf("      frame (capture)                     %7.2f ms\n", f.capture);
  std::printf("      comparison with the previous frame  %7.2f ms\n", f.compare);
  std::printf("      marking tiles and windows           %7.2f ms\n", f.mark);
  std::printf("    comparison beside the sampling pass   %7.2f ms vs %.2f ms (%.1f x)\n",
              f.compare, f.sampling, f.sampling > 0 ? f.compare / f.sampling : 0.0);
}

}  // namespace

int main() {
  constexpr int kRounds = 60;
  qs::GdiScreen screen;
  std::string error;
  if (!screen.OpenCapture(error)) {
    std::printf("capture failed: %s\n", error.c_str());
    return 1;
  }
  const qs::ScreenSize size = screen.Size();
  const auto layout =
      qs::TileLayout::ForScreen(size.width, size.height, qs::TILE_WIDTH, qs::TILE_HEIGHT);
  if (!layout) {
    std::printf("no tile layout for a screen of %d x %d\n", size.width, size.height);
    return 1;
  }

  // Anchor: one full-screen BitBlt into a 32-bit DIB section.
  qs::WindowDC screen_dc(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, size.width, size.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  qs::GdiBitmap bitmap(CreateDIBSection(screen_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  qs::MemoryDC memory(screen_dc.get());
  qs::SelectObjectScope select(memory.get(), bitmap.get());
  std::vector<double> blits;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    BitBlt(memory.get(), 0, 0, size.width, size.height, screen_dc.get(), 0, 0, SRCCOPY);
    GdiFlush();
    blits.push_back(Ms(start, Clock::now()));
  }
  const double blit = Median(blits);

  RedrawingWindow window;
  if (!window.Open(size.width / 3, size.height / 3)) {
    std::printf("no window: %lu\n", GetLastError());
    return 1;
  }
  PassBench bench(screen, size, *layout);
  bench.Run(2, [] {});  // the window and the image settle
  const PassFigures still = bench.Run(kRounds, [] {});
  const PassFigures redraw = bench.Run(kRounds, [&] { window.Advance(); });

  std::printf("screen %d x %d, tiles %d x %d, median of %d rounds\n", size.width, size.height,
              layout->tile_width(), layout->tile_height(), kRounds);
  std::printf("  full-screen BitBlt (anchor)             %7.2f ms\n", blit);
  PrintScenario("still screen", still, blit);
  PrintScenario("a window redraws a progress bar and a counter", redraw, blit);
  screen.CloseCapture();
  return redraw.tiles > 0 ? 0 : 1;
}
