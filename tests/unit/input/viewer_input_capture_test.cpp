// The support side's capture of its user's input in the viewer: which window messages become
// which input events, in customer pixels for the scaled and the scrolled one-to-one view, and
// what the link's fill and a playback drop.
#include "core/input/viewer_input_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/support_commands.h"
#include "core/viewer/viewer_view.h"
#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/fakes/fake_input.h"
#include "tests/support/sent_input.h"

namespace qs {
namespace {

using Lines = std::vector<std::string>;
using Action = ViewerMouseAction;

// A 1280 x 1024 remote screen in an 800 x 600 client area: scaled into a draw rectangle of
// 750 x 600 at x 25, or one to one scrolled down by a page (441 pixels).
ViewerView ViewOf(bool scaled) {
  ViewerView view;
  view.SetScrollBarSizes(17, 17);
  view.SetRemoteSize(1280, 1024);
  view.TakeNewFormatPlacement({1280, 1024}, {16, 39});
  view.SetClientArea(800, 600);
  view.SetScaled(scaled);
  if (!scaled) view.Scroll(ScrollAxis::kVertical, ScrollRequest::kPageForward);
  return view;
}

// The capture of a viewer, sending through the support side's commands over a recording link.
struct CaptureFixture {
  explicit CaptureFixture(bool scaled)
      : view(ViewOf(scaled)),
        capture([this](int x, int y) { return view.MapToRemote(x, y); },
                [this](const InputEvent& event) { return commands.SendInput(event); }) {}
  Lines Sent() { return test::TakeSentInput(link); }

  ViewerView view;
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender{link, run};
  test::FakeClipboard system_clipboard;
  int fill = 0;
  int throttles = 0;
  InputEventSender input{run, sender, [this] { return fill; }, [this] { ++throttles; }};
  ClipboardShare clipboard{run, sender, system_clipboard};
  SupportCommands commands{run, sender, nullptr, clipboard, input};
  ViewerInputCapture capture;
};

TEST(ViewerInputCapture, MouseMessagesBecomeEventsInCustomerPixels) {
  struct Case {
    const char* what;
    bool scaled;
    ViewerMouseMessage message;
    Lines sent;
  } cases[] = {
      {"scaled: the draw rectangle's point, rounded",
       true,
       {Action::kLeftDown, 100, 150},
       {"mouse 128,256 flags 32771 wheel 0"}},
      {"scaled: rounded to the nearest pixel",
       true,
       {Action::kLeftUp, 26, 1},
       {"mouse 2,2 flags 32773 wheel 0"}},
      {"scaled: the letterbox maps beyond the screen's edge",
       true,
       {Action::kRightDown, 0, 0},
       {"mouse -43,0 flags 32777 wheel 0"}},
      {"one to one: moved by the scroll position",
       false,
       {Action::kRightUp, 10, 10},
       {"mouse 10,451 flags 32785 wheel 0"}},
      {"a double click is one event, down and up",
       false,
       {Action::kLeftDoubleClick, 5, 6},
       {"mouse 5,447 flags 32775 wheel 0"}},
      {"the second press of a right double click",
       false,
       {Action::kRightDoubleClick, 5, 6},
       {"mouse 5,447 flags 32777 wheel 0"}},
      {"wheel: its amount, no move",
       false,
       {Action::kWheel, 7, 8, -240},
       {"mouse 7,449 flags 2048 wheel -240"}},
      {"a move", true, {Action::kMove, 400, 300}, {"mouse 640,512 flags 32769 wheel 0"}},
      {"the middle button stays here", false, {Action::kMiddle, 7, 8}, {}},
  };
  for (const Case& c : cases) {
    CaptureFixture f(c.scaled);
    f.capture.Mouse(c.message);
    EXPECT_EQ(f.Sent(), c.sent) << c.what;
  }
}

TEST(ViewerInputCapture, KeysGoOncePerPressAndNeverTheWindowsKeys) {
  struct Case {
    const char* what;
    ViewerKeyMessage message;
    Lines sent;
  } cases[] = {
      {"first down", {65, false, false, false}, {"key 65 flags 0"}},
      {"extended down", {46, false, false, true}, {"key 46 flags 1"}},
      {"a repeat while held", {65, false, true, false}, {}},
      {"up", {65, true, true, false}, {"key 65 flags 2"}},
      {"extended up", {46, true, true, true}, {"key 46 flags 3"}},
      {"left Windows", {VK_LEFT_WINDOWS_KEY, false, false, true}, {}},
      {"right Windows up", {VK_RIGHT_WINDOWS_KEY, true, true, true}, {}},
      {"Applications", {VK_APPLICATIONS_KEY, false, false, true}, {}},
      {"the customer's lock key still goes (the customer drops it)",
       {VK_LOCK_KEY, false, false, false},
       {"key 122 flags 0"}},
  };
  for (const Case& c : cases) {
    CaptureFixture f(true);
    f.capture.Key(c.message);
    EXPECT_EQ(f.Sent(), c.sent) << c.what;
  }
}

TEST(ViewerInputCapture, MovesGoOnlyToNewPlacesPacedAndAreDroppedFirst) {
  CaptureFixture f(false);
  f.capture.Mouse({Action::kMove, 1, 2});
  f.capture.Mouse({Action::kMove, 1, 2});      // the pointer is there already
  f.capture.Mouse({Action::kLeftDown, 1, 2});  // a click there still goes
  f.capture.Mouse({Action::kMove, 1, 2});
  EXPECT_EQ(f.Sent(),
            (Lines{"mouse 1,443 flags 32769 wheel 0", "mouse 1,443 flags 32771 wheel 0"}));
  EXPECT_EQ(f.throttles, 1);  // only the move waited for the queue

  struct Case {
    int fill;
    int x;
    Lines sent;
  } cases[] = {
      {20,
       3,
       {"mouse 3,443 flags 32769 wheel 0", "mouse 3,443 flags 32771 wheel 0", "key 65 flags 0"}},
      {21, 4, {"mouse 4,443 flags 32771 wheel 0", "key 65 flags 0"}},
      {80, 5, {"mouse 5,443 flags 32771 wheel 0", "key 65 flags 0"}},
      {81, 6, {}},
  };
  for (const Case& c : cases) {
    f.fill = c.fill;
    f.capture.Mouse({Action::kMove, c.x, 2});
    f.capture.Mouse({Action::kLeftDown, c.x, 2});
    f.capture.Key({65, false, false, false});
    EXPECT_EQ(f.Sent(), c.sent) << "fill " << c.fill;
  }

  // A move dropped by a busy link is sent when the link has room again.
  f.fill = 0;
  f.capture.Mouse({Action::kMove, 9, 2});
  f.fill = 50;
  f.capture.Mouse({Action::kMove, 10, 2});
  f.fill = 0;
  f.capture.Mouse({Action::kMove, 10, 2});
  EXPECT_EQ(f.Sent(),
            (Lines{"mouse 9,443 flags 32769 wheel 0", "mouse 10,443 flags 32769 wheel 0"}));
}

TEST(ViewerInputCapture, NothingGoesWithoutARemoteScreenOrDuringAPlayback) {
  CaptureFixture f(true);
  f.view = ViewerView();
  f.capture.Mouse({Action::kLeftDown, 1, 2});
  EXPECT_TRUE(f.Sent().empty());

  CaptureFixture playing(true);
  playing.run.gPlaybackMode = true;
  playing.capture.Mouse({Action::kMove, 1, 2});
  playing.capture.Mouse({Action::kLeftDown, 1, 2});
  playing.capture.Key({65, false, false, false});
  EXPECT_TRUE(playing.Sent().empty());
}

}  // namespace
}  // namespace qs
