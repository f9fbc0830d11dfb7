// The input-locked indicator: a shaped, dark red, top-most popup that follows the target the
// receive thread gives it.
#include "platform/win32/ui/locked_indicator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "core/ui/role_window_layout.h"
#include "platform/win32/base/device_context.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

// Drains the calling thread's queue without blocking, so posted work for windows of this thread
// runs here; anything another thread posts only takes effect once it is dispatched.
void DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

bool IsAt(HWND window, int x, int y) {
  // Polls until the window's top-left corner is at (x, y). Each round waits up to 20 ms for any
  // queued input, dispatches it and reads the window rectangle again, so a move posted from
  // elsewhere gets the chance to run.
  return test::WaitUntil([&] {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    DispatchPending();
    RECT place;
    GetWindowRect(window, &place);
    return place.left == x && place.top == y;
  });
}

// A pixel of the window's shape whose neighbours are inside it too (clear of the outline).
std::optional<POINT> InnerPoint(HWND window) {
  // GetWindowRgn copies into an existing region, so an empty one is made first. ERROR means the
  // window has no region at all.
  GdiRegion shape(CreateRectRgn(0, 0, 0, 0));
  if (GetWindowRgn(window, shape.get()) == ERROR) return std::nullopt;
  RECT box;
  GetRgnBox(shape.get(), &box);
  // The scan starts one pixel inside the box and stops one before its far edges, so each diagonal
  // neighbour tested below stays within the box.
  for (int y = box.top + 1; y < box.bottom - 1; ++y) {
    for (int x = box.left + 1; x < box.right - 1; ++x) {
      // Requires the point and all four diagonal neighbours to be in the shape, which keeps the
      // sampled pixel away from the edge.
      if (PtInRegion(shape.get(), x, y) && PtInRegion(shape.get(), x - 1, y - 1) &&
          PtInRegion(shape.get(), x + 1, y + 1) && PtInRegion(shape.get(), x - 1, y + 1) &&
          PtInRegion(shape.get(), x + 1, y - 1)) {
        return POINT{x, y};
      }
    }
  }
  return std::nullopt;
}

TEST(LockedIndicatorTarget, HoldsNothingUntilSetThenTheLastPointIncludingNegativeOnes) {
  LockedIndicatorTarget target;
  EXPECT_FALSE(target.Get().has_value());
  target.Set(-5, 7);
  ASSERT_TRUE(target.Get().has_value());
  EXPECT_EQ(target.Get()->x, -5);
  EXPECT_EQ(target.Get()->y, 7);
  target.Set(1279, -1);
  EXPECT_EQ(target.Get()->x, 1279);
  EXPECT_EQ(target.Get()->y, -1);
}

TEST(LockedIndicator, IsAShapedDarkRedTopMostPopupThatFollowsItsTarget) {
  LockedIndicatorTarget target;
  LockedIndicator indicator(&target);
  ASSERT_TRUE(indicator.Show(nullptr));
  HWND window = indicator.hwnd();
  EXPECT_TRUE(IsWindowVisible(window));
  const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  EXPECT_NE(ex_style & WS_EX_TOPMOST, 0);
  EXPECT_NE(ex_style & WS_EX_TOOLWINDOW, 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
  // Without a target it waits in the middle of the screen.
  EXPECT_TRUE(IsAt(window, GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2));

  const std::optional<POINT> inner = InnerPoint(window);
  ASSERT_TRUE(inner.has_value()) << "the window has no shape";
  UpdateWindow(window);
  {
    // Reads from the window's own DC, so GetPixel sees what was painted after UpdateWindow forced
    // the pending paint.
    WindowDC dc(window);
    EXPECT_EQ(GetPixel(dc.get(), inner->x, inner->y), LOCKED_INDICATOR_RED);
  }

  // The target is set from another thread and joined at once; the window only moves once IsAt
  // pumps this thread's messages.
  std::thread([&] { target.Set(100, 200); }).join();
  EXPECT_TRUE(IsAt(window, 100, 200));
  std::thread([&] { target.Set(640, 30); }).join();
  EXPECT_TRUE(IsAt(window, 640, 30));
}

}  // namespace
}  // namespace qs
