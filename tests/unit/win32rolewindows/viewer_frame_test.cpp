// The viewer frame and its viewer window: the frame's window and panel, painting a known picture
// scaled and one to one (read back from the client), repaints of just the decoded tiles posted
// from another thread, scrolling and the view rectangle, the pointer mark, the panel's commands,
// the link's silence display, the end of the message pump when it is closed, and the support
// user's mouse and keyboard messages (whichever control has the keys) becoming the input events
// sent to the customer, in customer pixels for the scaled and the scrolled one-to-one view.
#include "platform/win32/ui/viewer_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/screen/pixel_image.h"
#include "platform/win32/base/device_context.h"
#include "platform/win32/base/resource_names.h"
#include "tests/support/role_window_parts.h"
#include "tests/support/sent_input.h"
#include "tests/support/wait.h"
#include "tests/unit/win32rolewindows/window_text.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

using test::TextOf;

// Four quadrant colours that differ in every channel, so a quadrant drawn in the wrong place fails
// the comparison.
constexpr uint32_t kTopLeft = PixelRgb(200, 30, 30);
constexpr uint32_t kTopRight = PixelRgb(30, 160, 30);
constexpr uint32_t kBottomLeft = PixelRgb(30, 30, 200);
constexpr uint32_t kBottomRight = PixelRgb(220, 220, 40);

// Turns an image pixel into a COLORREF so it compares directly with the values read back from the
// client and with GetSysColor.
COLORREF AsColour(uint32_t pixel) {
  return RGB(PixelRed(pixel), PixelGreen(pixel), PixelBlue(pixel));
}

// Holds the image's lock for the whole write, since the frame paints from the same image. The
// rectangle is x, y, width, height with exclusive ends: {16, 32, 64, 32} fills columns 16 to 79
// and rows 32 to 63.
void Fill(ViewerImage& image, const TileRect& rect, uint32_t pixel) {
  auto hold = image.Lock();
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    for (int x = rect.x; x < rect.x + rect.width; ++x) image.pixels().At(x, y) = pixel;
  }
}

// A copy of a window's client area, read back with BitBlt.
class ClientPixels {
 public:
  // The client's right and bottom are its size, because a client rectangle always starts at 0, 0.
  explicit ClientPixels(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    width_ = client.right;
    height_ = client.bottom;
    BITMAPINFO info{};
    // A negative height makes the DIB top-down, so row y starts at y * width_ and At can index it
    // directly.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    GdiBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    WindowDC source(window);
    MemoryDC copy(source.get());
    {
      // The bitmap is selected only for the copy; the scope ends before the bits are read.
      SelectObjectScope select(copy.get(), bitmap.get());
      BitBlt(copy.get(), 0, 0, width_, height_, source.get(), 0, 0, SRCCOPY);
    }
    const auto* pixels = static_cast<const uint32_t*>(bits);
    pixels_.assign(pixels, pixels + static_cast<size_t>(width_) * height_);
  }
  COLORREF At(int x, int y) const {
    // The mask keeps the low 24 bits; the top byte of a 32-bit BI_RGB pixel is not colour.
    return AsColour(pixels_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF);
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};

// Builds a remote picture split at width / 2 and height / 2 into four coloured quadrants. The
// right and bottom quadrants take the remainder, so an odd size is covered fully: a width of 401
// gives 200 columns on the left and 201 on the right.
struct FrameFixture {
  explicit FrameFixture(int remote_width = 400, int remote_height = 300)
      : width(remote_width), height(remote_height) {
    parts.screen.image().Open(width, height);
    Fill(parts.screen.image(), {0, 0, width / 2, height / 2}, kTopLeft);
    Fill(parts.screen.image(), {width / 2, 0, width - width / 2, height / 2}, kTopRight);
    Fill(parts.screen.image(), {0, height / 2, width / 2, height - height / 2}, kBottomLeft);
    Fill(parts.screen.image(), {width / 2, height / 2, width - width / 2, height - height / 2},
         kBottomRight);
  }
  // Opens the frame, tells it the screen's format and waits until it painted that format.
  bool OpenWithFormat() {
    // The format is given only after the window exists. The wait then needs the viewer to know the
    // new width, its new_format flag to be cleared and no update region left, so the new format
    // has been painted.
    if (!frame.Open()) return false;
    frame.FormatChanged(width, height);
    return PumpUntil([&] {
      return viewer().view().remote_width() == width && !viewer().view().new_format() &&
             GetUpdateRect(viewer().hwnd(), nullptr, FALSE) == FALSE;
    });
  }
  ViewerWindow& viewer() { return frame.viewer(); }
  // Pumps the frame until `condition` holds.
  template <typename Condition>
  bool PumpUntil(Condition condition) {
    return test::WaitUntil([&] {
      // One millisecond per round keeps each poll short; WaitUntil decides how long to keep
      // trying.
      frame.PumpMessages(1ms);
      return condition();
    });
  }
  // Pumps until nothing of the viewer waits to be painted.
  bool Settle() {
    return PumpUntil([&] { return GetUpdateRect(viewer().hwnd(), nullptr, FALSE) == FALSE; });
  }
  void Click(int button_id) { SendMessageW(GetDlgItem(frame.hwnd(), button_id), BM_CLICK, 0, 0); }
  // Take empties the link's record of sent messages, so calling this also discards everything sent
  // so far. Only messages that parse from the wire as MSG_VIEW_RECT and read as a ViewRect are
  // kept.
  std::vector<ViewRect> SentViewRects() {
    std::vector<ViewRect> rects;
    for (const auto& sent : parts.link.Take()) {
      PeerMessageView message(sent.bytes);
      ViewRect rect;
      if (PeerMessageView::FromWire(sent.bytes, message) && message.Type() == MSG_VIEW_RECT &&
          ReadViewRect(message, rect)) {
        rects.push_back(rect);
      }
    }
    return rects;
  }

  int width;
  int height;
  test::SupportSideParts parts;
  // The clock the frame reads. Tests move it forward by hand, so the silence display can be driven
  // without real waiting.
  LinkLiveness::Clock::time_point now{};
  // Declared last, so width, height, parts and now are already constructed when the frame is built
  // from them. The clock lambda captures this and reads now on each call.
  ViewerFrame frame{parts.screen,
                    parts.commands,
                    parts.texts,
                    {.caption = "Quillscope 1.70",
                     .files_dropped = {},
                     .remote_cursor = {},
                     .open_file_transfer = {},
                     .clock = [this] { return now; }}};
};

TEST(ViewerFrame, IsACentredResizablePopupWithCaptionThatComesToTheFront) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.frame.Open());
  HWND frame = fixture.frame.hwnd();
  EXPECT_EQ(TextOf(frame), "Quillscope 1.70");
  const DWORD style = static_cast<DWORD>(GetWindowLongW(frame, GWL_STYLE));
  for (const DWORD bit :
       std::initializer_list<DWORD>{WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX,
                                    WS_MAXIMIZEBOX, WS_VISIBLE}) {
    // Each bit is checked on its own, so a failure names the missing bit in hex.
    EXPECT_EQ(style & bit, bit) << std::hex << bit;
  }
  EXPECT_NE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_FALSE(IsIconic(frame));
  RECT place;
  GetWindowRect(frame, &place);
  // Centred to within a pixel, since each midpoint is halved with integer division.
  EXPECT_NEAR((place.left + place.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((place.top + place.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  EXPECT_GT(place.right - place.left, place.bottom - place.top);
  EXPECT_LE(place.right - place.left, GetSystemMetrics(SM_CXSCREEN));
  // Compares handles, so the small icon must be the very handle LoadProgramIcon returns at the
  // small-icon size.
  EXPECT_EQ(SendMessageW(frame, WM_GETICON, ICON_SMALL, 0),
            reinterpret_cast<LRESULT>(LoadProgramIcon(ICON_MAIN, GetSystemMetrics(SM_CXSMICON))));
  EXPECT_NE(SendMessageW(frame, WM_GETICON, ICON_BIG, 0), 0);
  // Before a screen format nothing is known of the part in view.
  EXPECT_FALSE(fixture.frame.VisibleRect().has_value());

  // The panel: the live session's buttons from left to right, then the status line under them
  // with the active-link text, and the picture below the panel.
  int left = -1;
  // ViewerPanelButtons(false) gives the live session's buttons. Each one must exist, lie to the
  // right of the previous, and be enabled unless it is PANEL_FILE.
  for (const ViewerPanelButton& button : ViewerPanelButtons(false)) {
    HWND control = GetDlgItem(frame, button.id);
    ASSERT_NE(control, nullptr) << button.id;
    RECT at;
    GetWindowRect(control, &at);
    EXPECT_GT(at.left, left) << button.id;
    left = at.left;
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, button.id != PANEL_FILE) << button.id;
  }
  EXPECT_EQ(TextOf(GetDlgItem(frame, PANEL_QUIT)), "Quit");
  HWND strip = GetDlgItem(frame, VIEWER_STATUS_STRIP_ID);
  EXPECT_EQ(TextOf(strip), "Connection is active.");
  RECT button_place;
  RECT strip_place;
  RECT viewer_place;
  GetWindowRect(GetDlgItem(frame, PANEL_ZOOM), &button_place);
  GetWindowRect(strip, &strip_place);
  GetWindowRect(fixture.viewer().hwnd(), &viewer_place);
  // The vertical order is buttons, then status strip, then viewer, with no overlap.
  EXPECT_GE(strip_place.top, button_place.bottom);
  EXPECT_GE(viewer_place.top, strip_place.bottom);
  // A session starts zoomed.
  EXPECT_TRUE(fixture.viewer().scaled());
  EXPECT_TRUE(fixture.frame.latched(PANEL_ZOOM));
}

TEST(ViewerFrame, FirstPaintSignalsTheViewerIsReady) {
  FrameFixture fixture;
  // The event must be clear before Open, so the wait below shows that painting set it.
  EXPECT_FALSE(fixture.parts.run.ViewerReadyEvent.IsSet());
  ASSERT_TRUE(fixture.frame.Open());
  EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.parts.run.ViewerReadyEvent.IsSet(); }));
}

TEST(ViewerFrame, ANewFormatPlacesTheFrameAroundTheRemoteScreen) {
  FrameFixture fixture(640, 480);
  ASSERT_TRUE(fixture.OpenWithFormat());
  RECT viewer;
  GetWindowRect(fixture.viewer().hwnd(), &viewer);
  // The viewer's whole window is exactly 640 by 480, so no border or scroll bar takes room from
  // the picture.
  EXPECT_EQ(viewer.right - viewer.left, 640);
  EXPECT_EQ(viewer.bottom - viewer.top, 480);
  RECT frame;
  GetWindowRect(fixture.frame.hwnd(), &frame);
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_EQ(fixture.frame.VisibleRect(), (ViewRect{0, 0, 640, 480}));
}

TEST(ViewerFrame, PaintsTheKnownPictureScaledAndOneToOne) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.OpenWithFormat());
  HWND viewer = fixture.viewer().hwnd();
  // Zoomed into a viewer of another aspect: the picture fills the draw rectangle, letterboxed
  // with the workspace colour.
  SetWindowPos(fixture.frame.hwnd(), nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(fixture.Settle());
  {
    const TileRect draw = fixture.viewer().view().DrawRect();
    ASSERT_GT(draw.x, 0);
    const ClientPixels client(viewer);
    // draw.x / 2 lies in the middle of the left bar.
    EXPECT_EQ(client.At(draw.x / 2, client.height() / 2), GetSysColor(COLOR_APPWORKSPACE));
    // The quarter and three-quarter points are the centres of the four quadrants of the drawn
    // picture.
    EXPECT_EQ(client.At(draw.x + draw.width / 4, draw.y + draw.height / 4), AsColour(kTopLeft));
    EXPECT_EQ(client.At(draw.x + 3 * draw.width / 4, draw.y + draw.height / 4),
              AsColour(kTopRight));
    EXPECT_EQ(client.At(draw.x + draw.width / 4, draw.y + 3 * draw.height / 4),
              AsColour(kBottomLeft));
    EXPECT_EQ(client.At(draw.x + 3 * draw.width / 4, draw.y + 3 * draw.height / 4),
              AsColour(kBottomRight));
  }
  // One to one: remote pixel (x, y) at client (x, y), the rest in the workspace colour.
  fixture.Click(PANEL_ZOOM);
  EXPECT_FALSE(fixture.viewer().scaled());
  EXPECT_FALSE(fixture.frame.latched(PANEL_ZOOM));
  ASSERT_TRUE(fixture.Settle());
  const ClientPixels client(viewer);
  // The client must be wider than the picture so that column 400 lies outside it.
  ASSERT_GT(client.width(), 400);
  EXPECT_EQ(client.At(0, 0), AsColour(kTopLeft));
  // The quadrant borders are at 400 / 2 = 200 and 300 / 2 = 150, so 199 and 149 are the last
  // top-left pixels.
  EXPECT_EQ(client.At(199, 149), AsColour(kTopLeft));
  EXPECT_EQ(client.At(200, 149), AsColour(kTopRight));
  EXPECT_EQ(client.At(199, 150), AsColour(kBottomLeft));
  // Limited to the client's height in case the client is shorter than the picture.
  EXPECT_EQ(client.At(399, std::min(client.height(), 300) - 1), AsColour(kBottomRight));
  EXPECT_EQ(client.At(400, 10), GetSysColor(COLOR_APPWORKSPACE));
  fixture.Click(PANEL_ZOOM);
  EXPECT_TRUE(fixture.viewer().scaled());
  EXPECT_TRUE(fixture.frame.latched(PANEL_ZOOM));
}

TEST(ViewerFrame, TileShownFromAnotherThreadRepaintsOnlyItsPart) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.OpenWithFormat());
  fixture.Click(PANEL_ZOOM);  // one to one: the tile's client part is its remote rectangle
  ASSERT_TRUE(fixture.Settle());
  // The paint count before the tile, so exactly one new paint can be checked.
  const int paints = fixture.viewer().paints();
  const TileRect tile{16, 32, 64, 32};

  // Plays the receive thread: it writes the tile, marks the image dirty and reports the tile.
  // Nothing is painted until this thread pumps the frame.
  std::thread receive([&] {
    Fill(fixture.parts.screen.image(), tile, PixelRgb(255, 255, 255));
    fixture.parts.screen.image().MarkDirty();
    fixture.frame.TileShown(tile);
  });
  receive.join();
  ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.viewer().paints() > paints; }));
  ASSERT_TRUE(fixture.Settle());
  // The tile {16, 32, 64, 32} gives one paint of left 16, top 32, right 16 + 64 = 80 and bottom 32
  // + 32 = 64.
  EXPECT_EQ(fixture.viewer().paints(), paints + 1);
  const RECT painted = fixture.viewer().last_paint_area();
  EXPECT_EQ(painted.left, 16);
  EXPECT_EQ(painted.top, 32);
  EXPECT_EQ(painted.right, 80);
  EXPECT_EQ(painted.bottom, 64);
  const ClientPixels client(fixture.viewer().hwnd());
  EXPECT_EQ(client.At(20, 40), RGB(255, 255, 255));
  // (100, 40) is outside the tile, so it keeps the top-left colour.
  EXPECT_EQ(client.At(100, 40), AsColour(kTopLeft));
}

TEST(ViewerFrame, ScrollingMovesThePictureAndSendsTheViewRect) {
  FrameFixture fixture(1600, 1400);
  // The screen is given the frame and reset at the end: the fixture's frame is destroyed before
  // its parts, so the screen must not keep the pointer.
  fixture.parts.screen.SetWindow(&fixture.frame);
  ASSERT_TRUE(fixture.OpenWithFormat());
  fixture.Click(PANEL_ZOOM);
  ASSERT_TRUE(fixture.Settle());
  // Discards the view rectangles sent so far, so only those caused by the scrolling below are
  // checked.
  fixture.SentViewRects();
  HWND viewer = fixture.viewer().hwnd();
  ASSERT_TRUE(fixture.viewer().view().HorizontalBar().shown);
  EXPECT_NE(GetWindowLongW(viewer, GWL_STYLE) & WS_HSCROLL, 0);

  // Paging right beyond the end shows the picture's right edge at the client's.
  for (int page = 0; page < 20; ++page) SendMessageW(viewer, WM_HSCROLL, SB_PAGEDOWN, 0);
  ASSERT_TRUE(fixture.Settle());
  RECT client;
  GetClientRect(viewer, &client);
  const ScreenPoint scroll = fixture.viewer().view().scroll();
  // At the end the last client column shows remote column 1599, so scroll.x is 1600 minus the
  // client width.
  EXPECT_EQ(scroll.x, 1600 - client.right);  // stops at the end
  {
    const ClientPixels shown(viewer);
    // The quadrant border at remote column 800 appears at client column 800 - scroll.x.
    EXPECT_EQ(shown.At(800 - scroll.x - 1, 0), AsColour(kTopLeft));
    EXPECT_EQ(shown.At(800 - scroll.x, 0), AsColour(kTopRight));
    EXPECT_EQ(shown.At(client.right - 1, 0), AsColour(kTopRight));
  }
  const std::vector<ViewRect> sent = fixture.SentViewRects();
  ASSERT_FALSE(sent.empty());
  // Since scroll.x + client.right = 1600, the last rectangle sent runs from the scroll position to
  // the picture's right edge, with the client's height.
  EXPECT_EQ(sent.back(), (ViewRect{scroll.x, 0, 1600, client.bottom}));
  SCROLLINFO bar{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(viewer, SB_HORZ, &bar);
  EXPECT_EQ(bar.nPos, scroll.x);

  // Lines down, then back beyond the start stops at 0.
  SendMessageW(viewer, WM_VSCROLL, SB_LINEDOWN, 0);
  // SendMessageW is handled at once, so no pumping is needed. The page up overshoots and the
  // position is held at 0.
  EXPECT_EQ(fixture.viewer().view().scroll().y, VIEWER_SCROLL_LINE);
  SendMessageW(viewer, WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_EQ(fixture.viewer().view().scroll().y, 0);
  fixture.parts.screen.SetWindow(nullptr);
}

TEST(ViewerFrame, AutoScrollMovesTowardsTheEdgeThePointerIsNearOnlyWhileItIsOverThePicture) {
  FrameFixture fixture(1600, 1400);
  ASSERT_TRUE(fixture.OpenWithFormat());
  fixture.Click(PANEL_ZOOM);
  ASSERT_TRUE(fixture.Settle());
  HWND viewer = fixture.viewer().hwnd();
  RECT client;
  GetClientRect(viewer, &client);
  // A point two pixels inside the right edge, halfway down. The real cursor is placed there too,
  // since a timer tick checks where the pointer actually is.
  POINT near_right{client.right - 2, client.bottom / 2};
  ClientToScreen(viewer, &near_right);
  ASSERT_TRUE(SetCursorPos(near_right.x, near_right.y));
  PostMessageW(viewer, WM_MOUSEMOVE, 0, MAKELPARAM(client.right - 2, client.bottom / 2));
  ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.viewer().view().scroll().x > 0; }));
  EXPECT_EQ(fixture.viewer().view().scroll().y, 0);

  // Over the panel a tick of the timer scrolls no further.
  RECT zoom;
  GetWindowRect(GetDlgItem(fixture.frame.hwnd(), PANEL_ZOOM), &zoom);
  ASSERT_TRUE(SetCursorPos(zoom.left + 5, zoom.top + 5));
  // Handles what is pending with the cursor now over the panel before the reached position is
  // read.
  fixture.frame.PumpMessages(0ms);
  const int reached = fixture.viewer().view().scroll().x;
  // A tick sent directly with timer id 1 changes nothing while the pointer is outside the picture.
  SendMessageW(viewer, WM_TIMER, 1, 0);
  EXPECT_EQ(fixture.viewer().view().scroll().x, reached);
}

TEST(ViewerFrame, SizingOneToOneHoldsTheViewerWithinTheRemoteScreen) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.OpenWithFormat());
  HWND frame = fixture.frame.hwnd();
  RECT place;
  GetWindowRect(frame, &place);
  // Sends the frame a right-edge drag to the given right and returns the rectangle as the frame
  // changed it.
  const auto drag_right_to = [&](LONG right) {
    RECT proposed = place;
    proposed.right = right;
    SendMessageW(frame, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    return proposed;
  };
  // Zoomed, any size goes; one to one, the right edge stops where the viewer is 400 wide.
  EXPECT_EQ(drag_right_to(place.right + 300).right, place.right + 300);
  fixture.Click(PANEL_ZOOM);
  RECT viewer;
  GetWindowRect(fixture.viewer().hwnd(), &viewer);
  const RECT limited = drag_right_to(place.right + 300);
  // New frame width minus old frame width plus old viewer width is the new viewer width, which one
  // to one is held at the remote width of 400.
  EXPECT_EQ(
      limited.right - limited.left - (place.right - place.left) + (viewer.right - viewer.left),
      400);
  EXPECT_EQ(limited.left, place.left);
}

TEST(ViewerFrame, ThePointerMarkInvertsACrossAndMovesWithThePointer) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.OpenWithFormat());
  fixture.Click(PANEL_ZOOM);
  ASSERT_TRUE(fixture.Settle());
  // The pointer is reported from another thread; the mark shows once the frame is pumped.
  std::thread([&] { fixture.frame.PointerMoved(100, 100); }).join();
  ASSERT_TRUE(fixture.PumpUntil([&] { return fixture.viewer().view().drawn_mark().has_value(); }));
  ASSERT_TRUE(fixture.Settle());
  // Inverting flips each channel of the 24 bits, so (200, 30, 30) becomes (55, 225, 225).
  const COLORREF inverted = AsColour(~kTopLeft & 0xFFFFFF);
  {
    const ClientPixels client(fixture.viewer().hwnd());
    EXPECT_EQ(client.At(100, 100), inverted);          // the cross's middle
    EXPECT_EQ(client.At(93, 100), inverted);           // its horizontal line
    EXPECT_EQ(client.At(100, 93), inverted);           // its vertical line
    // (93, 93) lies on neither line of the cross, so the picture shows there.
    EXPECT_EQ(client.At(93, 93), AsColour(kTopLeft));  // the black corners leave the picture
  }
  std::thread([&] { fixture.frame.PointerMoved(50, 50); }).join();
  ASSERT_TRUE(fixture.PumpUntil([&] {
    // The mark is recorded by its corner, 8 pixels up and left of the pointer: 50 - 8 = 42.
    return fixture.viewer().view().drawn_mark() == ScreenPoint{42, 42};
  }));
  ASSERT_TRUE(fixture.Settle());
  const ClientPixels client(fixture.viewer().hwnd());
  // Moving the mark restores the picture where the old cross was.
  EXPECT_EQ(client.At(100, 100), AsColour(kTopLeft));
  EXPECT_EQ(client.At(50, 50), inverted);
}

TEST(ViewerFrame, StatusLineShowsTheBrokenLinkAfterSixSecondsOfSilence) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.frame.Open());
  HWND strip = GetDlgItem(fixture.frame.hwnd(), VIEWER_STATUS_STRIP_ID);
  // Status from another thread reaches the strip only after pumping. DataArrived then brings back
  // the active text.
  std::thread([&] { fixture.frame.ShowStatus("Waiting", false); }).join();
  ASSERT_TRUE(fixture.PumpUntil([&] { return TextOf(strip) == "Waiting"; }));
  std::thread([&] { fixture.frame.DataArrived(); }).join();
  ASSERT_TRUE(fixture.PumpUntil([&] { return TextOf(strip) == "Connection is active."; }));

  // The timer firing early changes nothing; after six seconds the broken-link text shows.
  PostMessageW(fixture.frame.hwnd(), WM_TIMER, VIEWER_SILENCE_TIMER, 0);
  fixture.now += 5s;
  PostMessageW(fixture.frame.hwnd(), WM_TIMER, VIEWER_SILENCE_TIMER, 0);
  // A zero wait handles the two ticks already posted.
  fixture.frame.PumpMessages(0ms);
  EXPECT_EQ(TextOf(strip), "Connection is active.");
  fixture.now += 2s;
  PostMessageW(fixture.frame.hwnd(), WM_TIMER, VIEWER_SILENCE_TIMER, 0);
  EXPECT_TRUE(fixture.PumpUntil(
      [&] { return TextOf(strip) == fixture.parts.texts.TextB(TEXT_CONNECTION_BROKEN); }));
}

TEST(ViewerFrame, FullScreenCoversTheScreenWithoutCaptionAndRestores) {
  FrameFixture fixture(1280, 1024);
  ASSERT_TRUE(fixture.OpenWithFormat());
  HWND frame = fixture.frame.hwnd();
  RECT before;
  GetWindowRect(frame, &before);
  fixture.Click(PANEL_FULL_SCREEN);
  EXPECT_TRUE(fixture.frame.full_screen());
  EXPECT_TRUE(fixture.frame.latched(PANEL_FULL_SCREEN));
  RECT covered;
  GetWindowRect(frame, &covered);
  // Full screen covers exactly 0, 0 to the screen's size, with no caption and top-most.
  EXPECT_EQ(covered.left, 0);
  EXPECT_EQ(covered.top, 0);
  EXPECT_EQ(covered.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(covered.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_NE(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  fixture.Click(PANEL_FULL_SCREEN);
  EXPECT_FALSE(fixture.frame.full_screen());
  RECT after;
  GetWindowRect(frame, &after);
  // Leaving full screen returns the frame to its former left and bottom, with the caption back and
  // no longer top-most.
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
  EXPECT_EQ(GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST(ViewerFrame, ThePanelCollapsesToAStripAndExpandsAgain) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.frame.Open());
  HWND frame = fixture.frame.hwnd();
  HWND viewer = fixture.viewer().hwnd();
  RECT expanded;
  GetWindowRect(viewer, &expanded);
  // Collapsing hides the panel's controls and the status strip but keeps the toggle. The viewer
  // grows upwards while its bottom stays put.
  fixture.Click(VIEWER_PANEL_TOGGLE_ID);
  EXPECT_TRUE(fixture.frame.panel_collapsed());
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, PANEL_QUIT)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(frame, VIEWER_STATUS_STRIP_ID)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(frame, VIEWER_PANEL_TOGGLE_ID)));
  RECT collapsed;
  GetWindowRect(viewer, &collapsed);
  EXPECT_LT(collapsed.top, expanded.top);
  EXPECT_EQ(collapsed.bottom, expanded.bottom);
  fixture.Click(VIEWER_PANEL_TOGGLE_ID);
  EXPECT_FALSE(fixture.frame.panel_collapsed());
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(frame, PANEL_QUIT)));
  RECT again;
  GetWindowRect(viewer, &again);
  EXPECT_EQ(again.top, expanded.top);
}

TEST(ViewerFrame, FullScreenIsNotOfferedForASmallerScreenOneToOne) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.OpenWithFormat());
  HWND frame = fixture.frame.hwnd();
  // Zoomed, full screen is offered. One to one, the 400 by 300 picture is smaller than the screen,
  // so the button greys out and the maximize box goes; zooming brings both back.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame, PANEL_FULL_SCREEN)));
  fixture.Click(PANEL_ZOOM);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame, PANEL_FULL_SCREEN)));
  EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
  fixture.Click(PANEL_ZOOM);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame, PANEL_FULL_SCREEN)));
  EXPECT_NE(GetWindowLongW(frame, GWL_STYLE) & WS_MAXIMIZEBOX, 0);
}

TEST(ViewerFrame, HiColAndShowReachTheSession) {
  FrameFixture fixture;
  ASSERT_TRUE(fixture.frame.Open());
  // In a live session this button toggles the run's gHiColor flag and latches with it.
  fixture.Click(PANEL_HICOL_OR_SLOWER);
  EXPECT_TRUE(fixture.parts.run.gHiColor);
  EXPECT_TRUE(fixture.frame.latched(PANEL_HICOL_OR_SLOWER));
  fixture.Click(PANEL_HICOL_OR_SLOWER);
  EXPECT_FALSE(fixture.parts.run.gHiColor);
  EXPECT_FALSE(fixture.frame.latched(PANEL_HICOL_OR_SLOWER));
  fixture.Click(PANEL_SWITCH_OR_PAUSE);
  EXPECT_TRUE(fixture.parts.run.gSwitchRequested);
}

TEST(ViewerFrame, APlaybackPanelPausesAndChangesTheSpeed) {
  // A frame with its own parts and a Playback as the commands' player, so the panel shows the
  // playback buttons instead of the live ones.
  test::SupportSideParts parts;
  Playback playback(parts.run, parts.texts, {});
  playback.Release();  // playing, as the support role leaves it when the viewer opens
  SupportCommands commands(parts.run, parts.sender, &playback, parts.clipboard, parts.input);
  ViewerFrame frame(parts.screen, commands, parts.texts, {});
  ASSERT_TRUE(frame.Open());
  HWND window = frame.hwnd();
  // A playback panel has no file button.
  EXPECT_EQ(GetDlgItem(window, PANEL_FILE), nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(window, PANEL_SWITCH_OR_PAUSE)), "Pause");
  EXPECT_EQ(TextOf(GetDlgItem(window, PANEL_FASTER)), "x2,...");
  const auto click = [&](int id) { SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0); };

  click(PANEL_SWITCH_OR_PAUSE);
  EXPECT_EQ(playback.state(), PLAYBACK_PAUSED);
  EXPECT_EQ(TextOf(GetDlgItem(window, PANEL_SWITCH_OR_PAUSE)), "Play");
  EXPECT_TRUE(frame.latched(PANEL_SWITCH_OR_PAUSE));
  click(PANEL_SWITCH_OR_PAUSE);
  EXPECT_EQ(playback.state(), PLAYBACK_PLAYING);
  EXPECT_EQ(TextOf(GetDlgItem(window, PANEL_SWITCH_OR_PAUSE)), "Pause");

  // Faster doubles the speed from 1 to 2. Two slower clicks halve it twice, 2 to 1 to 0.5. Here
  // the shared button means slower, so gHiColor stays false and the button does not latch.
  click(PANEL_FASTER);
  EXPECT_EQ(playback.speed(), 2);
  click(PANEL_HICOL_OR_SLOWER);
  click(PANEL_HICOL_OR_SLOWER);
  EXPECT_EQ(playback.speed(), 0.5);
  EXPECT_FALSE(parts.run.gHiColor);
  EXPECT_FALSE(frame.latched(PANEL_HICOL_OR_SLOWER));

  // At the end the playback's buttons go grey, and the status line keeps the playback's last
  // word (here a damaged entry), not a generic end text over it.
  click(PANEL_SWITCH_OR_PAUSE);
  std::thread([&] { frame.ShowStatus("Damaged recording: entry 3", true); }).join();
  HWND strip = GetDlgItem(window, VIEWER_STATUS_STRIP_ID);
  // No fixture here, so the frame is pumped directly while waiting.
  ASSERT_TRUE(test::WaitUntil([&] {
    frame.PumpMessages(1ms);
    return TextOf(strip) == "Damaged recording: entry 3";
  }));
  // After the end, the status keeps the playback's text, the three playback buttons are disabled
  // and unlatched, and Quit stays enabled.
  frame.PlaybackEnded();
  frame.PumpMessages(0ms);
  EXPECT_EQ(TextOf(strip), "Damaged recording: entry 3");
  for (const int id : {PANEL_SWITCH_OR_PAUSE, PANEL_HICOL_OR_SLOWER, PANEL_FASTER}) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id))) << id;
  }
  EXPECT_FALSE(frame.latched(PANEL_SWITCH_OR_PAUSE));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, PANEL_QUIT)));
}

TEST(ViewerFrame, TheRemoteCursorShowsOverThePicture) {
  test::SupportSideParts parts;
  // Two different system cursors: one the remote cursor option returns, one set beforehand, so the
  // check can tell them apart.
  HCURSOR remote = LoadCursorW(nullptr, MAKEINTRESOURCEW(32515));
  ViewerFrameOptions options;
  options.remote_cursor = [&] { return remote; };
  ViewerFrame frame{parts.screen, parts.commands, parts.texts, std::move(options)};
  ASSERT_TRUE(frame.Open());
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  // A client-area WM_SETCURSOR over the viewer must set the cursor from the remote_cursor option.
  SendMessageW(frame.viewer().hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(frame.viewer().hwnd()),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), remote);
}

TEST(ViewerFrame, QuitAndClosingEndTheMessagePump) {
  // Each way of closing gets a fresh fixture: the Quit button and WM_CLOSE.
  for (const bool by_quit : {true, false}) {
    FrameFixture fixture;
    ASSERT_TRUE(fixture.frame.Open());
    // PumpMessages returns true while the window is open and false once it is gone.
    EXPECT_TRUE(fixture.frame.PumpMessages(0ms));
    if (by_quit) {
      // Posted rather than sent, so the close happens inside the pump that is waited on.
      PostMessageW(GetDlgItem(fixture.frame.hwnd(), PANEL_QUIT), BM_CLICK, 0, 0);
    } else {
      PostMessageW(fixture.frame.hwnd(), WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(fixture.PumpUntil([&] { return fixture.frame.hwnd() == nullptr; })) << by_quit;
    EXPECT_FALSE(fixture.frame.PumpMessages(0ms));
    // Calls from the receive thread after the window went are dropped.
    fixture.frame.TileShown({0, 0, 10, 10});
    fixture.frame.ShowStatus("late", false);
    fixture.frame.DataArrived();
  }
}

// ---- The support user's input ----

using Lines = std::vector<std::string>;

// The keyboard lParam bits: 24 extended key, 29 Alt held, 30 key was down before, 31 released. Bit
// 31 is shifted as unsigned so the shift does not overflow an int.
constexpr LPARAM KEY_EXTENDED_BIT = 1 << 24;
constexpr LPARAM KEY_ALT_CONTEXT_BIT = 1 << 29;
constexpr LPARAM KEY_WAS_DOWN_BIT = 1 << 30;
constexpr LPARAM KEY_RELEASED_BIT = static_cast<LPARAM>(1u << 31);

// Drives the viewer of a frame fixture with posted messages and collects what it sent.
struct InputDriver {
  explicit InputDriver(FrameFixture& fixture) : f(fixture) {}
  // Client coordinates packed into lParam as mouse messages expect.
  void Post(UINT message, WPARAM wparam, int x, int y) {
    PostMessageW(f.viewer().hwnd(), message, wparam, MAKELPARAM(x, y));
  }
  // The wheel's point is in screen pixels.
  void PostWheel(int delta, int x, int y) {
    // Converts a client point to the screen coordinates that WM_MOUSEWHEEL carries.
    POINT at{x, y};
    ClientToScreen(f.viewer().hwnd(), &at);
    PostMessageW(f.viewer().hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(at.x, at.y));
  }
  // A keyboard message posted to the Zoom button, as if it had the focus.
  void PostKey(UINT message, WPARAM key, LPARAM bits) {
    // The low bits of lParam hold a repeat count of 1, as a real key message would.
    PostMessageW(GetDlgItem(f.frame.hwnd(), PANEL_ZOOM), message, key, 1 | bits);
  }
  // Pumps until `count` events other than pure moves were sent (the real pointer may move
  // over the window meanwhile), and returns them with any that followed at once.
  Lines TakeSent(size_t count) {
    Lines sent;
    const auto collect = [&] {
      for (std::string& line : test::TakeSentInput(f.parts.link)) {
        // Lines with flags 32769 are the pure moves and are skipped.
        if (line.find("flags 32769 ") == std::string::npos) sent.push_back(std::move(line));
      }
      return sent.size() >= count;
    };
    // Once enough are collected, one more short pump and collect picks up events that came right
    // after.
    f.PumpUntil(collect);
    f.frame.PumpMessages(1ms);
    collect();
    return sent;
  }

  FrameFixture& f;
};

TEST(ViewerInput, ScaledClicksDoubleClickAndWheelArriveInCustomerPixels) {
  FrameFixture f(800, 600);
  InputDriver input(f);
  ASSERT_TRUE(f.OpenWithFormat());
  // Letterboxed: the picture's corners are the remote screen's.
  SetWindowPos(f.frame.hwnd(), nullptr, 0, 0, 700, 400, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(f.PumpUntil([&] { return f.viewer().view().DrawRect().x > 0; }));
  const TileRect draw = f.viewer().view().DrawRect();
  const int right = draw.x + draw.width;
  const int bottom = draw.y + draw.height;

  // The drawn corners map to the remote corners. The right and bottom ends map to 800 and 600, as
  // the expected lines show.
  input.Post(WM_LBUTTONDOWN, MK_LBUTTON, draw.x, draw.y);
  input.Post(WM_LBUTTONUP, 0, draw.x, draw.y);
  input.Post(WM_LBUTTONDBLCLK, MK_LBUTTON, right, bottom);
  input.Post(WM_MBUTTONDOWN, MK_MBUTTON, right, bottom);  // stays here
  input.Post(WM_RBUTTONDOWN, MK_RBUTTON, right, draw.y);
  input.Post(WM_RBUTTONUP, 0, right, draw.y);
  input.PostWheel(-120, draw.x, bottom);
  EXPECT_EQ(input.TakeSent(6),
            (Lines{"mouse 0,0 flags 32771 wheel 0", "mouse 0,0 flags 32773 wheel 0",
                   "mouse 800,600 flags 32775 wheel 0", "mouse 800,0 flags 32777 wheel 0",
                   "mouse 800,0 flags 32785 wheel 0", "mouse 0,600 flags 2048 wheel -120"}));
}

TEST(ViewerInput, OneToOneClicksAreMovedByTheScrollPosition) {
  FrameFixture f(1600, 1400);
  InputDriver input(f);
  ASSERT_TRUE(f.OpenWithFormat());
  SendMessageW(GetDlgItem(f.frame.hwnd(), PANEL_ZOOM), BM_CLICK, 0, 0);
  ASSERT_FALSE(f.viewer().scaled());
  HWND viewer = f.viewer().hwnd();
  SendMessageW(viewer, WM_HSCROLL, SB_LINEDOWN, 0);
  SendMessageW(viewer, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(viewer, WM_VSCROLL, SB_LINEDOWN, 0);
  // One horizontal line and two vertical lines give a scroll of (20, 40), so a line is 20 pixels.
  ASSERT_EQ(f.viewer().view().scroll(), (ScreenPoint{20, 40}));

  input.Post(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  input.Post(WM_LBUTTONUP, 0, 10, 10);
  input.PostWheel(240, 5, 7);
  // Client (10, 10) plus the scroll (20, 40) gives (30, 50). The wheel's point, posted in screen
  // coordinates, maps back to client (5, 7) and then to (25, 47).
  EXPECT_EQ(input.TakeSent(3),
            (Lines{"mouse 30,50 flags 32771 wheel 0", "mouse 30,50 flags 32773 wheel 0",
                   "mouse 25,47 flags 2048 wheel 240"}));

  // A drag that ends outside the picture still releases the button at the customer; the
  // press gives the picture the focus back from the panel, for the wheel.
  SetFocus(GetDlgItem(f.frame.hwnd(), PANEL_ZOOM));
  ASSERT_EQ(GetFocus(), GetDlgItem(f.frame.hwnd(), PANEL_ZOOM));
  input.Post(WM_LBUTTONDOWN, MK_LBUTTON, 10, 10);
  EXPECT_EQ(input.TakeSent(1).size(), 1u);
  EXPECT_EQ(GetCapture(), viewer);
  EXPECT_EQ(GetFocus(), viewer);
  // The release outside the client still arrives: -30 + 20 = -10 and 10 + 40 = 50. The capture
  // ends with it.
  input.Post(WM_LBUTTONUP, 0, -30, 10);
  EXPECT_EQ(input.TakeSent(1), (Lines{"mouse -10,50 flags 32773 wheel 0"}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(ViewerInput, EveryKeyOfTheThreadGoesOncePerPressWithoutTheWindowsKeys) {
  FrameFixture f(800, 600);
  InputDriver input(f);
  ASSERT_TRUE(f.OpenWithFormat());
  // Posted to the Zoom button, as if it had the focus. The repeats while A is held send nothing.
  // Left Windows and the Apps key are not sent at all. Alt+F4 goes to the customer. In the
  // expected lines a press has flags 0, a release 2, and the extended Delete 1.
  input.PostKey(WM_KEYDOWN, 'A', 0);
  input.PostKey(WM_KEYDOWN, 'A', KEY_WAS_DOWN_BIT);  // held: a repeat
  input.PostKey(WM_KEYDOWN, 'A', KEY_WAS_DOWN_BIT);
  input.PostKey(WM_KEYUP, 'A', KEY_WAS_DOWN_BIT | KEY_RELEASED_BIT);
  input.PostKey(WM_KEYDOWN, VK_LWIN, KEY_EXTENDED_BIT);
  input.PostKey(WM_KEYUP, VK_LWIN, KEY_EXTENDED_BIT | KEY_WAS_DOWN_BIT | KEY_RELEASED_BIT);
  input.PostKey(WM_KEYDOWN, VK_APPS, KEY_EXTENDED_BIT);
  input.PostKey(WM_SYSKEYDOWN, VK_MENU, KEY_ALT_CONTEXT_BIT);
  input.PostKey(WM_SYSKEYDOWN, VK_F4, KEY_ALT_CONTEXT_BIT);  // the customer's Alt+F4, not ours
  input.PostKey(WM_SYSKEYUP, VK_F4, KEY_ALT_CONTEXT_BIT | KEY_WAS_DOWN_BIT | KEY_RELEASED_BIT);
  input.PostKey(WM_KEYUP, VK_MENU, KEY_WAS_DOWN_BIT | KEY_RELEASED_BIT);
  input.PostKey(WM_KEYDOWN, VK_DELETE, KEY_EXTENDED_BIT);
  EXPECT_EQ(input.TakeSent(7),
            (Lines{"key 65 flags 0", "key 65 flags 2", "key 18 flags 0", "key 115 flags 0",
                   "key 115 flags 2", "key 18 flags 2", "key 46 flags 1"}));
  // The Alt+F4 did not close the frame.
  EXPECT_TRUE(IsWindow(f.frame.hwnd()));
}

TEST(ViewerInput, RealClicksTwiceInARowArriveAsClickAndDoubleClick) {
  FrameFixture f(800, 600);
  InputDriver input(f);
  ASSERT_TRUE(f.OpenWithFormat());
  // The middle of the drawn picture and the remote point it maps to, which every click below must
  // report.
  const TileRect draw = f.viewer().view().DrawRect();
  POINT at{draw.x + draw.width / 2, draw.y + draw.height / 2};
  const auto expected = f.viewer().view().MapToRemote(at.x, at.y);
  ASSERT_TRUE(expected);
  ClientToScreen(f.viewer().hwnd(), &at);
  // The real cursor is moved there and the test waits until the system reports it there, since
  // SendInput clicks land at the real cursor.
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  ASSERT_TRUE(f.PumpUntil([&] {
    POINT now;
    GetCursorPos(&now);
    return now.x == at.x && now.y == at.y;
  }));
  // Four events alternating left press and release, with no movement.
  INPUT clicks[4]{};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  ASSERT_EQ(SendInput(4, clicks, sizeof(INPUT)), 4u);
  const std::string place = std::to_string(expected->x) + "," + std::to_string(expected->y);
  // The second press arrives with the same flags as the posted double click in the scaled test,
  // because the system turns two quick presses at one point into a double click.
  EXPECT_EQ(input.TakeSent(4), (Lines{"mouse " + place + " flags 32771 wheel 0",
                                      "mouse " + place + " flags 32773 wheel 0",
                                      "mouse " + place + " flags 32775 wheel 0",
                                      "mouse " + place + " flags 32773 wheel 0"}));
}

}  // namespace
}  // namespace qs
