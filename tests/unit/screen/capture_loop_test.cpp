// The capture thread against a fake desktop and a sender that keeps every message.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>

#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/screen/capture_loop.h"
#include "core/screen/tile_record.h"
#include "tests/support/fakes/fake_screen.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/wait.h"
#include "tests/unit/screen/capture_fakes.h"
#include "tests/unit/screen/screen_link.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::FakeScreen;
using capture_test::KeepingPeerSender;

struct Sent {
  int32_t type;
  Bytes message;
};


ConversationTimings FastConversation() {
  ConversationTimings timings;
  timings.halt_keepalive = 5ms;
  timings.resume_delay = 5ms;
  timings.customer_swap_poll = 1ms;
  timings.wait_slice = 5ms;
  return timings;
}

// 400 x 300 pixels: 3 x 2 tiles.
class CaptureLoopTest : public ::testing::Test {
 protected:
  explicit CaptureLoopTest(int width = 400, int height = 300)
      : desktop(width, height),
        sender(link, run),
        keys(cipher),
        conversation(run, sender, keys, [] { return true; }, FastConversation()),
        loop(run, desktop, conversation, sender,
             [](Event* wake) { return wake->WaitFor(5ms); }, &ui, nullptr, Options()) {
    run.gPeerSecretDone = true;  // no key offer: nothing to wait for
    desktop.Fill({0, 0, width, height}, PixelRgb(40, 90, 160));
  }
  ~CaptureLoopTest() override {
    run.gLeaveRole = true;
    loop.Join();
  }
  static CaptureOptions Options() {
    CaptureOptions options;
    options.idle_wait = 5ms;
    options.quiet_wait = 5ms;
    return options;
  }

  // Every message sent since the last call.
  std::vector<Sent> Take() {
    std::vector<Sent> out;
    for (auto& bytes : link.Take()) {
      PeerMessageView view(bytes);
      if (PeerMessageView::FromWire(bytes, view)) out.push_back({view.Type(), bytes});
    }
    history.insert(history.end(), out.begin(), out.end());
    return out;
  }
  static std::vector<int32_t> Types(const std::vector<Sent>& sent) {
    std::vector<int32_t> types;
    for (const Sent& s : sent) types.push_back(s.type);
    return types;
  }
  static int Count(const std::vector<Sent>& sent, int32_t type) {
    int n = 0;
    for (const Sent& s : sent) n += s.type == type;
    return n;
  }
  // Collects messages until `done` holds for what was collected, or 5 s passed.
  std::vector<Sent> CollectUntil(const std::function<bool(const std::vector<Sent>&)>& done) {
    std::vector<Sent> all;
    test::WaitUntil(
        [&] {
          for (Sent& s : Take()) all.push_back(std::move(s));
          return done(all);
        },
        5s);
    return all;
  }
  // Waits for the first picture to be out: the first still step comes after the passes that
  // sent it and the flush that followed them. Keeps it all in history.
  void Settle() {
    ASSERT_TRUE(test::WaitUntil([&] { return loop.still_steps() >= 1; }));
    Take();
  }
  // Waits until the loop completed a whole still step that began after this call, and returns
  // what was sent meanwhile. The step under way now may have begun before the caller's last
  // action, so two must complete. Whatever the loop sends in answer to that action has been
  // sent by then.
  std::vector<Sent> AfterAStillStep() {
    const int from = loop.still_steps();
    EXPECT_TRUE(test::WaitUntil([&] { return loop.still_steps() >= from + 2; }));
    return Take();
  }
  // Tile numbers of the records in the screen updates of `sent` whose code passes `pick`.
  static std::set<int> Tiles(const std::vector<Sent>& sent, const std::function<bool(int)>& pick) {
    std::set<int> tiles;
    for (const Sent& s : sent) {
      if (s.type != MSG_SCREEN_UPDATE) continue;
      PeerMessageView view(s.message);
      PeerMessageView::FromWire(s.message, view);
      WalkTileRecords(view, [&](std::string_view record) {
        TileRecordHeader header;
        ReadTileRecordHeader(record, header);
        if (pick(header.tile_code)) tiles.insert(header.tile_code);
      });
    }
    return tiles;
  }

  RunState run;
  FakeScreen desktop;
  KeepingPeerSender link;
  PeerMessageSender sender;
  SessionCipher cipher;
  KeyExchange keys;
  PeerConversation conversation;
  test::FakeUi ui;
  CaptureLoop loop;
  std::vector<Sent> history;
};

// The peer switches to windows-only while the capture thread waits for room to send (it holds
// the picture then): the receive thread must not wait for the picture.
TEST_F(CaptureLoopTest, ACaptureModeChangeNeverWaitsForASendingCaptureThread) {
  link.HoldUpdates(true);
  loop.StartCapture();
  ASSERT_TRUE(test::WaitUntil([&] { return link.held() > 0; }));
  run.gWindowsOnly = true;
  auto changed = std::async(std::launch::async, [&] {
    loop.UpdateCaptureClip();  // as the dispatcher does on the receive thread
    loop.WakeCapture();
  });
  const bool returned = changed.wait_for(20s) == std::future_status::ready;
  link.HoldUpdates(false);
  EXPECT_TRUE(returned);
  // The clip is applied by the capture thread at its next step.
  EXPECT_TRUE(test::WaitUntil([&] {
    const auto clips = desktop.ClipRequests();
    return std::find(clips.begin(), clips.end(), true) != clips.end();
  }));
}

TEST_F(CaptureLoopTest, FirstPictureThenOnlyPointerPositions) {
  loop.StartCapture();
  Settle();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.front().type, MSG_SCREEN_FORMAT);
  ScreenFormat format;
  PeerMessageView view(history.front().message);
  PeerMessageView::FromWire(history.front().message, view);
  ASSERT_TRUE(ReadScreenFormat(view, format));
  EXPECT_EQ(format.ScreenWidth, 400);
  EXPECT_EQ(format.ScreenHeight, 300);
  EXPECT_EQ(format.DepthCode, 8);
  EXPECT_EQ(format.TileWidth, TILE_WIDTH);
  EXPECT_EQ(format.KeyOfferLength, 0);
  EXPECT_EQ(desktop.system_colour_reads(), 1);  // one set for the palette and the format
  // Each of the six tiles went out once (against a zero tile: as a delta).
  EXPECT_EQ(Tiles(history, [](int) { return true; }), (std::set<int>{1, 2, 3, 4, 5, 6}));

  // A still screen: nothing, then one position message after the pointer moved.
  EXPECT_TRUE(AfterAStillStep().empty());
  desktop.SetPointer({123, 45});
  auto sent = CollectUntil([](const auto& s) { return !s.empty(); });
  for (Sent& s : AfterAStillStep()) sent.push_back(std::move(s));
  EXPECT_EQ(Types(sent), std::vector<int32_t>{MSG_CURSOR_POSITION});

  run.gLeaveRole = true;
  loop.Join();
  EXPECT_EQ(Types(Take()), std::vector<int32_t>{MSG_CUSTOMER_END});
}

TEST_F(CaptureLoopTest, ChangedWindowIsSentAgainAsItsTilesOnly) {
  desktop.AddWindow({190, 10, 260, 100});  // inside tile 2
  loop.StartCapture();
  Settle();
  desktop.Fill({200, 20, 250, 90}, PixelRgb(250, 250, 250));
  // Everything the change brings: up to the loop's next still step after the first update.
  auto sent = CollectUntil([](const auto& s) { return Count(s, MSG_SCREEN_UPDATE) > 0; });
  for (Sent& s : AfterAStillStep()) sent.push_back(std::move(s));
  EXPECT_EQ(Tiles(sent, [](int) { return true; }).size(), 1u);
  EXPECT_EQ(Tiles(sent, [](int code) { return code == 2 || code == -2; }).size(), 1u);
}

// A change over the desktop window marks no window: its tile is sent all the same, and the
// loop goes still again instead of running empty passes.
TEST_F(CaptureLoopTest, AChangeOverTheDesktopIsSentAsItsTile) {
  desktop.SetDesktopWindow(true);
  loop.StartCapture();
  ASSERT_NO_FATAL_FAILURE(Settle());  // the first picture, all over the desktop
  desktop.Fill({100, 100, 140, 130}, PixelRgb(250, 250, 250));  // inside tile 1
  auto sent = CollectUntil([](const auto& s) { return Count(s, MSG_SCREEN_UPDATE) > 0; });
  for (Sent& s : AfterAStillStep()) sent.push_back(std::move(s));
  EXPECT_EQ(Tiles(sent, [](int) { return true; }).size(), 1u);
  EXPECT_EQ(Tiles(sent, [](int code) { return code == 1 || code == -1; }).size(), 1u);
  const int passes = loop.passes();
  EXPECT_TRUE(AfterAStillStep().empty());
  EXPECT_EQ(loop.passes(), passes);
}

// A change the screen reports from its frame comparison is sent even where no sample looks,
// and every step reads one frame; the capture thread runs the platform's set-up and clean-up.
TEST_F(CaptureLoopTest, FrameChangesReportedByTheScreenAreSent) {
  int prepared = 0;
  int finished = 0;
  CaptureOptions options = Options();
  options.prepare_thread = [&] { ++prepared; };
  options.finish_thread = [&] { ++finished; };
  CaptureLoop own(run, desktop, conversation, sender, [](Event* wake) { return wake->WaitFor(5ms); },
                  &ui, nullptr, options);
  own.StartCapture();
  ASSERT_TRUE(test::WaitUntil([&] { return own.still_steps() >= 1; }));
  Take();
  // One pixel of tile 6 changes, which sampling finds only when its moving grid gets there;
  // the frame comparison reports it at the next step.
  desktop.Fill({370, 290, 371, 291}, PixelRgb(250, 250, 250));
  desktop.SetFrameChanges(std::vector<ChangedTile>{{2, 1, {370, 290}}});
  const int from = own.still_steps();
  ASSERT_TRUE(test::WaitUntil([&] { return own.still_steps() >= from + 2; }));
  EXPECT_EQ(Tiles(Take(), [](int) { return true; }), (std::set<int>{6}));
  EXPECT_GT(desktop.frames(), own.still_steps());
  run.gLeaveRole = true;
  own.Join();
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(finished, 1);
}

// A screen still for long makes the loop wait longer between samplings; a window marked after
// injected input is sent without waiting that out, and so is the next one. (Here the loop is
// quiet from its first step on, so that even the first picture waits for input.)
TEST_F(CaptureLoopTest, InputCutsTheQuietWaitShort) {
  desktop.AddWindow({190, 10, 260, 100});  // inside tile 2
  CaptureOptions options = Options();
  options.quiet_after = 0ms;
  options.quiet_wait = 1h;
  CaptureLoop own(run, desktop, conversation, sender,
                  [](Event* wake) { return wake->WaitFor(5ms); }, &ui, nullptr, options);
  own.StartCapture();
  const auto click = [&](uint8_t shade) {  // a change in the window, then its mark
    desktop.Fill({200, 20, 250, 90}, PixelRgb(shade, 250, 250));
    own.MarkWindowAt(210, 30);
  };
  const auto all = [](int) { return true; };
  const auto tile_2 = [](int code) { return code == 2 || code == -2; };
  // No assertions until the loop is told to end: it would wait for an hour.
  click(250);  // the whole first picture comes with it: every tile once
  const auto first = CollectUntil([&](const auto& s) { return Tiles(s, all).size() == 6; });
  EXPECT_EQ(Tiles(first, all).size(), 6u);
  click(120);
  const auto second = CollectUntil([&](const auto& s) { return !Tiles(s, tile_2).empty(); });
  EXPECT_EQ(Tiles(second, tile_2).size(), 1u);
  run.gLeaveRole = true;
  own.WakeCapture();
  own.Join();
}

TEST_F(CaptureLoopTest, HaltSendsNoScreenDataUntilResumed) {
  run.gHalted = true;
  loop.StartCapture();
  auto sent = CollectUntil([](const auto& s) { return Count(s, MSG_QUICK_KEEPALIVE) >= 3; });
  EXPECT_EQ(Count(sent, MSG_SESSION_HALTED), 1);
  EXPECT_EQ(Count(sent, MSG_SCREEN_UPDATE), 0);
  run.gHalted = false;
  sent = CollectUntil([](const auto& s) { return Count(s, MSG_SCREEN_UPDATE) > 0; });
  ASSERT_FALSE(sent.empty());
  // Resumed comes before any screen data.
  std::vector<int32_t> types = Types(sent);
  const auto resumed = std::find(types.begin(), types.end(), MSG_SESSION_RESUMED);
  const auto update = std::find(types.begin(), types.end(), MSG_SCREEN_UPDATE);
  EXPECT_LT(resumed - types.begin(), update - types.begin());
}

TEST_F(CaptureLoopTest, HighColourRefinesEveryPaletteTileWithoutChanges) {
  loop.StartCapture();
  Settle();
  run.gHiColor = true;
  const auto is_high = [](int code) { return code <= -(TILE_CODE_HICOLOR_BASE + 1); };
  const auto sent = CollectUntil([&](const auto& s) { return Tiles(s, is_high).size() == 6; });
  EXPECT_EQ(Tiles(sent, is_high), (std::set<int>{-2501, -2502, -2503, -2504, -2505, -2506}));
}

TEST_F(CaptureLoopTest, RestartAndSwapRequestsGoOutOnce) {
  loop.StartCapture();
  Settle();
  run.gRestartSameRole = true;
  run.gSwitchViewRequested = true;
  auto all = CollectUntil([](const auto& s) {
    return Count(s, MSG_RESTART_REQUEST) > 0 && Count(s, MSG_SWAP_REQUEST) > 0;
  });
  // A repeated request would go out at the latest in the next whole step.
  for (Sent& s : AfterAStillStep()) all.push_back(std::move(s));
  EXPECT_EQ(Count(all, MSG_RESTART_REQUEST), 1);
  EXPECT_EQ(Count(all, MSG_SWAP_REQUEST), 1);
  EXPECT_FALSE(run.gSwitchViewRequested);
}

TEST_F(CaptureLoopTest, SwapAnswersReadyAndWaitsForCommit) {
  loop.StartCapture();
  Settle();
  run.gSwitchRequested = true;
  CollectUntil([](const auto& s) { return Count(s, MSG_SWAP_READY) > 0; });
  run.gLeaveRole = true;  // the support side's MSG_SWAP_COMMIT
  loop.Join();
  EXPECT_EQ(Count(history, MSG_SWAP_READY), 1);
  EXPECT_EQ(Count(history, MSG_CUSTOMER_END), 0);
}

TEST_F(CaptureLoopTest, FailedCaptureImageEndsTheSessionWithAMessage) {
  desktop.FailOpen("Error while retrieving screen DC: 6");
  loop.Run();
  EXPECT_TRUE(run.gShuttingDown);
  EXPECT_TRUE(Take().empty());
  ASSERT_EQ(ui.MessageTexts().size(), 1u);
  EXPECT_EQ(ui.MessageTexts()[0], "Error while retrieving screen DC: 6");
}

// 5120 x 2880 pixels: too many tiles of 184 pixels for the grid (28 x 16 = 448 > 400).
class LargeScreenCaptureLoopTest : public CaptureLoopTest {
 protected:
  LargeScreenCaptureLoopTest() : CaptureLoopTest(5120, 2880) {}
};

TEST_F(LargeScreenCaptureLoopTest, EveryTileArrivesAndAStillScreenSendsNothing) {
  screen_test::PaintDesktop(desktop.pixels, 3);
  loop.StartCapture();
  ASSERT_NO_FATAL_FAILURE(Settle());  // never, while a tile stays marked that no pass sends
  ASSERT_FALSE(history.empty());
  ScreenFormat format;
  PeerMessageView view(history.front().message);
  ASSERT_TRUE(PeerMessageView::FromWire(history.front().message, view));
  ASSERT_TRUE(ReadScreenFormat(view, format));
  const auto layout =
      TileLayout::Make(format.ScreenWidth, format.ScreenHeight, format.TileWidth, format.TileHeight);
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->FitsGrid());

  RunState support_run;
  ViewerImage viewer;
  TileDecoder decoder(viewer, support_run);
  ASSERT_TRUE(decoder.SetScreenFormat(format.ScreenWidth, format.ScreenHeight, format.TileWidth,
                                      format.TileHeight, {}));
  for (const Sent& s : history) {
    if (s.type != MSG_SCREEN_UPDATE) continue;
    PeerMessageView update(s.message);
    ASSERT_TRUE(PeerMessageView::FromWire(s.message, update));
    decoder.DecodeScreenUpdate(update);
  }
  EXPECT_EQ(Tiles(history, [](int) { return true; }).size(),
            static_cast<size_t>(layout->columns() * layout->rows()));
  PixelImage expected = desktop.pixels;
  const ColourReducer reducer(MakeTileColourTable(BasePalette()));
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      expected.At(x, y) = reducer.table()[reducer.Reduce(expected.At(x, y))];
    }
  }
  EXPECT_TRUE(viewer.Snapshot().pixels() == expected.pixels());
  EXPECT_EQ(decoder.problems(), 0u);
  // Nothing is left marked that no pass can send: no empty passes, no pointer positions.
  const int passes = loop.passes();
  EXPECT_TRUE(AfterAStillStep().empty());
  EXPECT_EQ(loop.passes(), passes);
}

}  // namespace
}  // namespace qs
