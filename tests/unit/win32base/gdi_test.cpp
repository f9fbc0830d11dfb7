// GDI owners and DC scopes give back every object and DC, and selections are undone.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/win32/base/device_context.h"
#include "platform/win32/base/handles.h"
#include "platform/win32/base/window.h"

namespace qs {
namespace {

// The raw handles of one drawing round, kept to check afterwards that they are gone.
struct RoundHandles {
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HRGN region = nullptr;
  HDC memory_dc = nullptr;
  HDC screen_dc = nullptr;
};

// Draws into a bitmap the way the program does: objects made, selected into a memory DC,
// used, and all freed in reverse order by their owners.
::testing::AssertionResult DrawOneRound(RoundHandles& made) {
  GdiBrush brush(CreateSolidBrush(RGB(10, 20, 30)));
  GdiPen pen(CreatePen(PS_SOLID, 1, RGB(200, 0, 0)));
  GdiFont font(CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"Tahoma"));
  GdiRegion region(CreateRectRgn(1, 1, 6, 6));
  WindowDC screen(nullptr);
  GdiBitmap bitmap(CreateCompatibleBitmap(screen.get(), 8, 8));
  MemoryDC memory(screen.get());
  if (!brush || !pen || !font || !region || !screen || !bitmap || !memory) {
    return ::testing::AssertionFailure() << "a GDI object or DC could not be made";
  }
  {
    SelectObjectScope select_bitmap(memory.get(), bitmap.get());
    SelectObjectScope select_brush(memory.get(), brush.get());
    SelectObjectScope select_pen(memory.get(), pen.get());
    SelectObjectScope select_font(memory.get(), font.get());
    if (!select_bitmap || !select_brush || !select_pen || !select_font) {
      return ::testing::AssertionFailure() << "SelectObject failed";
    }
    Rectangle(memory.get(), 0, 0, 8, 8);
    FillRgn(memory.get(), region.get(), brush.get());
    TextOutW(memory.get(), 0, 0, L"q", 1);
  }
  made = {brush.get(),  pen.get(),    font.get(),  bitmap.get(),
          region.get(), memory.get(), screen.get()};
  return ::testing::AssertionSuccess();
}

TEST(GdiOwners, EveryObjectAndDCOfARoundIsGoneAfterIt) {
  RoundHandles made;
  ASSERT_TRUE(DrawOneRound(made));
  const struct {
    const char* name;
    HGDIOBJ object;
  } objects[] = {{"brush", made.brush},   {"pen", made.pen},       {"font", made.font},
                 {"bitmap", made.bitmap}, {"region", made.region}, {"memory DC", made.memory_dc}};
  for (const auto& object : objects) {
    EXPECT_EQ(GetObjectType(object.object), 0u) << object.name << " still exists";
  }
  // A released window DC cannot be released again.
  EXPECT_EQ(ReleaseDC(nullptr, made.screen_dc), 0) << "the screen DC was not released";
}

// How many more GDI objects the process could make now: its limit less the objects in use. A
// count that works under Wine, whose GetGuiResources answers 0.
size_t GdiHeadroom() {
  std::vector<GdiBrush> brushes;
  while (brushes.size() < 1'000'000) {
    GdiBrush brush(CreateSolidBrush(RGB(1, 2, 3)));
    if (!brush) break;
    brushes.push_back(std::move(brush));
  }
  return brushes.size();
}

TEST(GdiOwners, RoundsAfterRoundsLeaveTheObjectCountWhereItWas) {
  RoundHandles made;
  ASSERT_TRUE(DrawOneRound(made));  // the system's own caches fill on the first round
  const DWORD objects_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  const size_t headroom_before = GdiHeadroom();
  for (int round = 0; round < 1000; ++round) {
    ASSERT_TRUE(DrawOneRound(made)) << "round " << round;
  }
  EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects_before);
  EXPECT_EQ(GdiHeadroom(), headroom_before);
}

// Selects `first`, then `second` inside it, checking what the DC holds at each step.
template <typename Handle>
void ExpectNestedSelectionsUndone(HDC dc, UINT kind, Handle first, Handle second) {
  const HGDIOBJ original = GetCurrentObject(dc, kind);
  ASSERT_NE(original, nullptr);
  {
    SelectObjectScope outer(dc, first);
    ASSERT_TRUE(outer);
    EXPECT_EQ(GetCurrentObject(dc, kind), first);
    {
      SelectObjectScope inner(dc, second);
      ASSERT_TRUE(inner);
      EXPECT_EQ(GetCurrentObject(dc, kind), second);
    }
    EXPECT_EQ(GetCurrentObject(dc, kind), first);
  }
  EXPECT_EQ(GetCurrentObject(dc, kind), original);
}

TEST(SelectObjectScope, PutsBackWhatWasSelectedBefore) {
  WindowDC screen(nullptr);
  GdiBrush brushes[] = {GdiBrush(CreateSolidBrush(RGB(1, 2, 3))),
                        GdiBrush(CreateSolidBrush(RGB(4, 5, 6)))};
  GdiPen pens[] = {GdiPen(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))),
                   GdiPen(CreatePen(PS_DASH, 1, RGB(4, 5, 6)))};
  GdiFont fonts[] = {
      GdiFont(
          CreateFontW(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma")),
      GdiFont(CreateFontW(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"))};
  GdiBitmap bitmaps[] = {GdiBitmap(CreateCompatibleBitmap(screen.get(), 4, 4)),
                         GdiBitmap(CreateCompatibleBitmap(screen.get(), 6, 6))};
  MemoryDC dc(screen.get());
  ASSERT_TRUE(dc);
  {
    SCOPED_TRACE("brush");
    ExpectNestedSelectionsUndone(dc.get(), OBJ_BRUSH, brushes[0].get(), brushes[1].get());
  }
  {
    SCOPED_TRACE("pen");
    ExpectNestedSelectionsUndone(dc.get(), OBJ_PEN, pens[0].get(), pens[1].get());
  }
  {
    SCOPED_TRACE("font");
    ExpectNestedSelectionsUndone(dc.get(), OBJ_FONT, fonts[0].get(), fonts[1].get());
  }
  {
    SCOPED_TRACE("bitmap");
    ExpectNestedSelectionsUndone(dc.get(), OBJ_BITMAP, bitmaps[0].get(), bitmaps[1].get());
  }
}

// Paints through a PaintDC and keeps the DC it was given.
class PaintingWindow : public Window {
 public:
  HDC painted_dc = nullptr;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message != WM_PAINT) return DefaultHandling(message, wparam, lparam);
    PaintDC paint(hwnd());
    painted_dc = paint.get();
    FillRect(paint.get(), &paint.area(), static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    return 0;
  }
};

TEST(WindowDCs, PaintAndWindowDCsAreGivenBack) {
  PaintingWindow window;
  // Shown without activation: Wine with no window manager takes seconds to destroy an active
  // window.
  ASSERT_TRUE(window.Create({.style = WS_POPUP,
                             .ex_style = WS_EX_NOACTIVATE,
                             .x = 0,
                             .y = 0,
                             .width = 40,
                             .height = 30}));
  ShowWindow(window.hwnd(), SW_SHOWNOACTIVATE);
  InvalidateRect(window.hwnd(), nullptr, TRUE);
  UpdateWindow(window.hwnd());
  ASSERT_NE(window.painted_dc, nullptr) << "no WM_PAINT";
  EXPECT_FALSE(GetUpdateRect(window.hwnd(), nullptr, FALSE)) << "the paint left the area invalid";
  EXPECT_EQ(ReleaseDC(window.hwnd(), window.painted_dc), 0) << "EndPaint did not run";

  HDC raw = nullptr;
  {
    WindowDC dc(window.hwnd());
    ASSERT_TRUE(dc);
    raw = dc.get();
    EXPECT_GT(GetDeviceCaps(raw, BITSPIXEL), 0);
  }
  EXPECT_EQ(ReleaseDC(window.hwnd(), raw), 0) << "the window DC was not released";
}

}  // namespace
}  // namespace qs
