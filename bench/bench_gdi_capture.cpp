// The GDI screen's capture step on the real screen (Wine here): one frame (a full-screen BitBlt
// into a DIB section) with its row-by-row comparison to the previous frame, beside the anchor of
// one plain full-screen BitBlt, and the comparison alone on a still screen and on a screen whose
// every row changed. Prints milliseconds per operation (median of the rounds).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/screen/frame_compare.h"
#include "core/screen/tile_layout.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/screen/gdi_screen.h"

namespace {

double MedianMs(int rounds, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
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
  std::vector<qs::ChangedTile> changes;

  // Anchor: one full-screen BitBlt into a 32-bit DIB section.
  qs::WindowDC screen_dc(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, size.width, size.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  qs::GdiBitmap bitmap(CreateDIBSection(screen_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  qs::MemoryDC memory(screen_dc.get());
  qs::SelectObjectScope select(memory.get(), bitmap.get());
  const double blit = MedianMs(kRounds, [&] {
    BitBlt(memory.get(), 0, 0, size.width, size.height, screen_dc.get(), 0, 0, SRCCOPY);
    GdiFlush();
  });

  screen.CaptureFrame();
  const double step = MedianMs(kRounds, [&] {
    screen.CaptureFrame();
    screen.FrameChanges(qs::TILE_WIDTH, qs::TILE_HEIGHT, changes);
  });

  // The comparison alone, in memory: equal frames, then frames whose every row differs in its
  // last pixel (the worst case: every row is compared whole, then tile by tile).
  std::vector<uint32_t> previous(static_cast<size_t>(size.width) * size.height, 0x336699);
  std::vector<uint32_t> current = previous;
  const qs::FramePair frames{current.data(), previous.data(), size.width, size.width, size.height};
  const double still = MedianMs(
      kRounds, [&] { qs::CompareFrames(frames, qs::TILE_WIDTH, qs::TILE_HEIGHT, changes); });
  for (int y = 0; y < size.height; ++y)
    current[static_cast<size_t>(y) * size.width + size.width - 1] ^= 1;
  const double row_ends = MedianMs(
      kRounds, [&] { qs::CompareFrames(frames, qs::TILE_WIDTH, qs::TILE_HEIGHT, changes); });

  std::printf("screen %d x %d, median of %d rounds\n", size.width, size.height, kRounds);
  std::printf("  full-screen BitBlt (anchor)           %7.2f ms\n", blit);
  std::printf("  capture step: frame + comparison      %7.2f ms (%.2f x the BitBlt)\n", step,
              step / blit);
  std::printf("  comparison alone, still screen        %7.2f ms\n", still);
  std::printf("  comparison alone, every row changed   %7.2f ms (%zu tiles)\n", row_ends,
              changes.size());
  screen.CloseCapture();
  return 0;
}
