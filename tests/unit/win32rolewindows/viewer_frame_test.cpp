// The viewer frame: its window, its first paint, repaints of decoded tiles posted from another
// thread, the status strip, and the end of its message pump when it is closed.
#include "platform/win32/ui/viewer_frame.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/screen/pixel_image.h"
#include "core/viewer/view_geometry.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "platform/win32/base/window.h"
#include "tests/support/role_window_parts.h"
#include "tests/support/wait.h"
#include "tests/unit/win32rolewindows/window_text.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

using test::TextOf;

void Fill(ViewerImage& image, const TileRect& rect, uint32_t pixel) {
  auto hold = image.Lock();
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) image.pixels().At(x, y) = pixel;
  }
}

struct FrameFixture {
  FrameFixture() { parts.screen.image().Open(400, 300); }
  bool Open() { return frame.Open(); }
  // The client pixel at the middle of a remote point, as the frame scales the picture.
  COLORREF PixelAtRemote(int x, int y) {
    const RECT area = frame.PictureArea();
    const TileRect draw =
        ScaledDrawRect(area.right - area.left, area.bottom - area.top, 400, 300);
    WindowDC dc(frame.hwnd());
    return GetPixel(dc.get(), area.left + draw.x + x * draw.width / 400,
                    area.top + draw.y + y * draw.height / 300);
  }
  // Pumps the frame until `condition` holds.
  template <typename Condition>
  bool PumpUntil(Condition condition) {
    return test::WaitUntil([&] {
      frame.PumpMessages(1ms);
      return condition();
    });
  }

  test::SupportSideParts parts;
  ViewerFrame frame{parts.screen, parts.commands, parts.texts, {.caption = "Quillscope 1.70", .files_dropped = {}}};
};

TEST(ViewerFrame, IsACentredResizablePopupWithCaptionThatComesToTheFront) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.Open());
  HWND frame = fixture.frame.hwnd();
  EXPECT_EQ(TextOf(frame), "Quillscope 1.70");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(frame, GWL_STYLE));
  for (const DWORD bit : std::initializer_list<DWORD>{WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX,
                   WS_MAXIMIZEBOX, WS_VISIBLE}) {
    EXPECT_EQ(style & bit, bit) << std::hex << bit;
  }
  EXPECT_NE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_FALSE(IsIconic(frame));
  RECT place;
  GetWindowRect(frame, &place);
  EXPECT_NEAR((place.left + place.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((place.top + place.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  // 500 x 400 dialog units are wider than high and leave room on a 1280 x 1024 screen.
  EXPECT_GT(place.right - place.left, place.bottom - place.top);
  EXPECT_LE(place.right - place.left, GetSystemMetrics(SM_CXSCREEN));
  ASSERT_NE(LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXSMICON)), nullptr);
  EXPECT_EQ(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0),
            reinterpret_cast<LRESULT>(LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXSMICON))));
  EXPECT_NE(SendMessageW(frame, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_FALSE(fixture.frame.VisibleRect().has_value());
}

TEST(ViewerFrame, FirstPaintSignalsTheViewerIsReady) {
  FrameFixture fixture;
  EXPECT_FALSE(fixture.parts.run.ViewerReadyEvent.IsSet());
  ASSERT_TRUE(fixture.Open());
  EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.parts.run.ViewerReadyEvent.IsSet(); }));
}

TEST(ViewerFrame, TileShownFromAnotherThreadRepaintsThatPart) {
  FrameFixture fixture;
  const TileRect left{0, 0, 200, 300};
  const TileRect right{200, 0, 200, 300};
  Fill(fixture.parts.screen.image(), left, PixelRgb(0, 0, 255));
  ASSERT_TRUE(fixture.Open());
  ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.PixelAtRemote(100, 150) == RGB(0, 0, 255); }));
  EXPECT_EQ(fixture.PixelAtRemote(300, 150), RGB(0, 0, 0));

  std::thread receive([&] {
    Fill(fixture.parts.screen.image(), right, PixelRgb(0, 255, 0));
    fixture.parts.screen.image().MarkDirty();
    fixture.frame.TileShown(right);
  });
  receive.join();
  EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.PixelAtRemote(300, 150) == RGB(0, 255, 0); }));
  EXPECT_EQ(fixture.PixelAtRemote(100, 150), RGB(0, 0, 255));
}

TEST(ViewerFrame, StatusTextsFromAnotherThreadAndThePlaybackEndShowInTheStrip) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.Open());
  HWND strip = GetDlgItem(fixture.frame.hwnd(), VIEWER_STATUS_STRIP_ID);
  std::thread([&] { fixture.frame.ShowStatus("Connection is active.", false); }).join();
  EXPECT_TRUE(fixture.PumpUntil([&] { return TextOf(strip) == "Connection is active."; }));
  // The strip lies below the picture, along the client's bottom edge.
  RECT strip_place;
  GetWindowRect(strip, &strip_place);
  MapWindowPoints(nullptr, fixture.frame.hwnd(), reinterpret_cast<POINT*>(&strip_place), 2);
  EXPECT_GE(strip_place.top, fixture.frame.PictureArea().bottom);

  fixture.frame.PlaybackEnded();
  EXPECT_EQ(TextOf(strip), "Playback finished");
}

// Sees the frame's messages before its own procedure does.
class KeyWatcher : public Window {
 public:
  int key_downs = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_KEYDOWN && wparam == VK_F5) ++key_downs;
    return DefaultHandling(message, wparam, lparam);
  }
};

TEST(ViewerFrame, KeysOfTheThreadReachTheFrameWhicheverWindowHasThem) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.Open());
  KeyWatcher watcher;
  ASSERT_TRUE(watcher.Subclass(fixture.frame.hwnd()));
  PostMessageW(GetDlgItem(fixture.frame.hwnd(), VIEWER_STATUS_STRIP_ID), WM_KEYDOWN, VK_F5, 0);
  EXPECT_TRUE(fixture.PumpUntil([&] { return watcher.key_downs == 1; }));
}

TEST(ViewerFrame, ClosingTheWindowEndsItsMessagePump) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.Open());
  EXPECT_TRUE(fixture.frame.PumpMessages(0ms));
  PostMessageW(fixture.frame.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.frame.hwnd() == nullptr; }));
  EXPECT_FALSE(fixture.frame.PumpMessages(0ms));
  // Calls from the receive thread after the window went are dropped.
  fixture.frame.TileShown({0, 0, 10, 10});
  fixture.frame.ShowStatus("late", false);
}

}  // namespace
}  // namespace qs
