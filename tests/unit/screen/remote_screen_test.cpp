// The support side's screen pipeline between the dispatcher and the viewer window: decoded
// tiles, the pointer and new screen formats reach the window, the status line and the format
// survive until a window opens, and the view rectangle comes from the window when it has one
// and is held back while the send window is full.
#include "core/viewer/remote_screen.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/fakes/fake_viewer.h"
#include "tests/unit/screen/screen_link.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;

struct ViewerFixture {
  ViewerFixture() { OpenFormat(401, 203); }
  ViewRect SentViewRect() {
    for (const auto& sent : link.Take()) {
      PeerMessageView message(sent.bytes);
      ViewRect rect;
      if (PeerMessageView::FromWire(sent.bytes, message) && ReadViewRect(message, rect)) return rect;
    }
    ADD_FAILURE() << "no view rectangle sent";
    return {};
  }
  void OpenFormat(int width, int height) {
    ScreenFormat format;
    format.ScreenWidth = width;
    format.ScreenHeight = height;
    format.TileWidth = TILE_WIDTH;
    format.TileHeight = TILE_HEIGHT;
    screen.SetRemoteFormat(format);
    screen.OpenViewerImage();
  }

  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender{link, run};
  LocalizedTexts texts{0x0409, "Quillscope"};
  test::FakeCursorDisplay cursors;
  int window_fill = 0;
  RemoteScreen screen{run, sender, texts, cursors, [this] { return window_fill; }};
  test::FakeViewerWindow window;
};

TEST(RemoteScreen, TilesAndThePointerReachTheAttachedWindowOnly) {
  ViewerFixture f;
  screen_test::ScreenLink customer(401, 203);
  screen_test::PaintDesktop(customer.screen.pixels, 2);
  customer.MarkAll();
  customer.Pass();
  std::vector<std::string> records;
  for (const Bytes& message : customer.sent.messages) {
    PeerMessageView view(message);
    PeerMessageView::FromWire(message, view);
    WalkTileRecords(view, [&](std::string_view record) { records.emplace_back(record); });
  }
  ASSERT_EQ(records.size(), 6u);
  f.screen.DecodeTileRecord(records[0]);  // no window yet: decoded, nothing shown
  f.screen.SetWindow(&f.window);
  f.screen.DecodeTileRecord(records[1]);
  EXPECT_EQ(f.window.Calls(), (Lines{"tile:184,0", "pointer:17,23"}));
  f.screen.SetWindow(nullptr);
  f.screen.DecodeTileRecord(records[2]);
  EXPECT_EQ(f.window.TilesShown(), 1);
  EXPECT_EQ(f.screen.tiles_shown(), 3);
  EXPECT_EQ(f.screen.pointer(), (ScreenPoint{17, 23}));
}

TEST(RemoteScreen, AWindowThatOpensLateShowsTheStatusLineAsItStands) {
  ViewerFixture f;
  f.screen.ShowStatus(13, true);  // "Remote session INACTIVE"
  f.screen.ShowStatusText("Playback finished", true);
  f.screen.SetWindow(&f.window);
  EXPECT_EQ(f.window.Calls(), (Lines{"status:Playback finished!"}));
  f.screen.ShowStatus(43, false);
  EXPECT_EQ(f.window.Calls().back(), "status:Connection is active.");
}

TEST(RemoteScreen, TheViewRectangleIsTheWindowsVisiblePartElseTheWholeScreen) {
  ViewerFixture f;
  f.screen.SendViewRect();
  EXPECT_EQ(f.SentViewRect(), (ViewRect{0, 0, 401, 203}));
  f.screen.SetWindow(&f.window);
  f.window.SetVisibleRect(ViewRect{10, 20, 110, 220});
  f.screen.SendViewRect();
  EXPECT_EQ(f.SentViewRect(), (ViewRect{10, 20, 110, 220}));
}

TEST(RemoteScreen, TheViewRectangleWaitsForRoomInTheSendWindow) {
  ViewerFixture f;
  f.window_fill = 81;
  f.screen.SendViewRect();
  EXPECT_TRUE(f.link.Take().empty());
  f.window_fill = 80;
  f.screen.SendViewRect();
  EXPECT_EQ(f.SentViewRect(), (ViewRect{0, 0, 401, 203}));
}

TEST(RemoteScreen, TheWindowLearnsEachAcceptedFormatAlsoWhenItAttachesLate) {
  ViewerFixture f;
  f.screen.SetWindow(&f.window);  // the format came before the window
  f.OpenFormat(800, 600);
  f.OpenFormat(0, 600);  // refused: the picture keeps its size
  EXPECT_EQ(f.window.Formats(), (Lines{"401x203", "800x600"}));
  test::FakeViewerWindow late;
  f.screen.SetWindow(&late);
  EXPECT_EQ(late.Formats(), (Lines{"800x600"}));
}

}  // namespace
}  // namespace qs
