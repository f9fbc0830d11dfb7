// Remote control under Wine, end to end: two quillscope.exe joined through the real relay, the
// customer on the peer party's 1024x768 display with input_recorder.exe (tests/win32) writing
// down the input its window receives, the support side on the main party's 1280x1024 display
// driven with xdotool like a user. What the support user does in the viewer must arrive at the
// recorder at the customer's pixel that the viewer showed there; the customer's own commands
// (F11, Halt, Quit, Switch view) and a branded copy without control decide whether it arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/viewer/viewer_view.h"
#include "tests/integration/win32_program/program_windows.h"
#include "tests/support/relay_process.h"
#include "tests/support/relay_sessions.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kWindowList = std::string(QS_WINDOWS_WIN32_DIR) + "/window_list.exe";
const std::string kRecorderExe = std::string(QS_WINDOWS_WIN32_DIR) + "/input_recorder.exe";
const WindowQuery kRecorderWindow = WindowQuery::Title("Quillscope input recorder");
const WindowQuery kViewIndicator = WindowQuery::Title("Viewer scroll position", kProgram);

constexpr int kViewerWindow = 1200;  // the picture inside the viewer frame
constexpr const char* kIndicatorClass = "Quillscope.LockedIndicator";
constexpr int kZoomButton = 1002;
constexpr uint32_t kHorizontalScrollBar = 0x00100000;  // WS_HSCROLL
constexpr int kBarSessionId = 1006;                    // only the customer bar has it
constexpr int kBarControlState = 1005;
constexpr int kBarSwitchView = 1007;
constexpr int kBarViewerPosition = 1008;
constexpr int kBarLock = 1009;
constexpr int kBarHalt = 1010;
constexpr int kBarQuit = 1011;
constexpr int kBarScreenState = 1004;
constexpr int kEndDialogText = 101;
constexpr int kEndDialogOk = 102;
constexpr int kControlledText = 28;
constexpr int kNotControlledText = 29;
constexpr int kNotTransmittingText = 27;
constexpr int kTransmittingText = 26;

// The recorder's window on the customer's screen: below the customer bar, clear of its edges.
constexpr ScreenRect kRecorderRect{40, 120, 940, 700};

// Virtual keys as the recorder writes them.
constexpr int kKeyA = 0x41;
constexpr int kKeyControl = 0x11;
constexpr int kKeyLeftWindows = 0x5B;

// The first picture can take a while: the whole screen is encoded, sent and painted.
constexpr std::chrono::milliseconds kPictureLimit{90'000};

std::string Point(int x, int y) {
  return std::to_string(x) + "," + std::to_string(y);
}

class RemoteControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingWineParties(); !missing.empty()) GTEST_SKIP() << missing;
    if (const std::string missing = MissingProgram(); !missing.empty()) GTEST_SKIP() << missing;
    if (!fs::exists(kRecorderExe)) GTEST_SKIP() << "no " << kRecorderExe;
    main_ = *WineParty::Main();
    peer_ = *WineParty::Peer();
    main_desktop_ = std::make_unique<WineDesktop>(kWindowList, main_);
    peer_desktop_ = std::make_unique<WineDesktop>(kWindowList, peer_);
    relay_ = std::make_unique<RelayProcess>(std::vector<std::string>{"--open-sessions"});
    ASSERT_TRUE(relay_->started()) << relay_->first_line();
  }
  void TearDown() override {
    for (auto* program : {&support_, &customer_, &recorder_}) {
      if (*program) (*program)->Stop();
    }
    if (repeat_changed_) main_desktop_->RunOnDisplay("xset", {"r", "rate", "660", "25"});
  }

  std::unique_ptr<WineProgram> StartProgram(const WineParty& party, int session,
                                            const std::string& name,
                                            const std::string& exe = QS_WINDOWS_PROGRAM) {
    auto program = std::make_unique<WineProgram>(
        party, exe,
        std::vector<std::string>{"/sid:" + std::to_string(session), "/server:127.0.0.1",
                                 "/port:" + std::to_string(relay_->direct_port),
                                 "/httpport:" + std::to_string(relay_->http_port)},
        (scratch_ / (name + ".out")).string());
    EXPECT_TRUE(program->started());
    return program;
  }

  // The recorder on the customer's display, shown and focused.
  void StartRecorder() {
    record_file_ = scratch_ / "record.txt";
    const ScreenRect& r = kRecorderRect;
    recorder_ = std::make_unique<WineProgram>(
        peer_, kRecorderExe,
        std::vector<std::string>{"Z:" + record_file_.string(), std::to_string(r.left),
                                 std::to_string(r.top), std::to_string(r.width()),
                                 std::to_string(r.height())},
        (scratch_ / "recorder.out").string());
    ASSERT_TRUE(WaitUntil([&] { return !Record().empty(); })) << recorder_->Output();
    recorder_window_ = peer_desktop_->WaitForWindow(kRecorderWindow);
    ASSERT_TRUE(recorder_window_);
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::ifstream in(record_file_);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode
      lines.push_back(line);
    }
    return lines;
  }
  // Waits for `line` in the record after its first `from` lines; its index, or nothing.
  std::optional<size_t> WaitForRecorded(const std::string& line, size_t from = 0,
                                        std::chrono::milliseconds limit = kWaitLimit) {
    return WaitUntil(
        [&]() -> std::optional<size_t> {
          const std::vector<std::string> lines = Record();
          for (size_t i = from; i < lines.size(); ++i) {
            if (lines[i] == line) return i;
          }
          return std::nullopt;
        },
        limit);
  }
  // The record's lines from `from` to `to` (exclusive) that start with `prefix`.
  std::vector<std::string> RecordedBetween(size_t from, size_t to, const std::string& prefix) {
    const std::vector<std::string> lines = Record();
    std::vector<std::string> found;
    for (size_t i = from; i < to && i < lines.size(); ++i) {
      if (lines[i].rfind(prefix, 0) == 0) found.push_back(lines[i]);
    }
    return found;
  }

  // The support side's viewer frame on `desktop` (the main display unless the views swapped).
  std::optional<WineWindow> ViewerFrame(WineDesktop& desktop) {
    for (const WineWindow& window : desktop.List(WindowQuery::Process(kProgram))) {
      if (window.visible && window.Control(kViewerWindow) != nullptr) return window;
    }
    return std::nullopt;
  }
  std::optional<WineWindow> CustomerBar(WineDesktop& desktop) {
    return WaitForProgramWindow(
        desktop, [](const WineWindow& w) { return w.Control(kBarSessionId) != nullptr; },
        kPictureLimit);
  }
  // Waits until the customer bar's label `label` shows text B `text`.
  std::optional<WineWindow> WaitForBarText(int label, int text) {
    return WaitUntil([&]() -> std::optional<WineWindow> {
      std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
      if (!bar || bar->Control(label)->text != English().TextB(text)) return std::nullopt;
      return bar;
    });
  }

  // The recorder on the customer's screen, the support's viewer showing that screen one to one
  // (area_), the customer bar saying the support side controls it (bar_).
  void StartSession(int session, const std::string& customer_exe = QS_WINDOWS_PROGRAM) {
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
    // The support user's pointer rests off the viewer until a test moves it there.
    ASSERT_TRUE(main_desktop_->MovePointer(1279, 1023));
    support_ = StartProgram(main_, session, "support");  // the first to join supports
    ASSERT_TRUE(WaitUntil([&] { return SessionHas(*relay_, session, 1); }));
    customer_ = StartProgram(peer_, session, "customer", customer_exe);
    ASSERT_TRUE(CustomerBar(*peer_desktop_)) << "no customer bar; " << customer_->Output();
    ASSERT_TRUE(WaitForOneToOneViewer())
        << "no viewer of the customer's size; " << support_->Output();
  }
  // Waits for the support's viewer to show the customer's whole screen one to one; sets frame_
  // and area_.
  bool WaitForOneToOneViewer() {
    const std::optional<WineWindow> frame = WaitUntil(
        [&]() -> std::optional<WineWindow> {
          std::optional<WineWindow> found = ViewerFrame(*main_desktop_);
          if (!found) return std::nullopt;
          const ScreenRect area = found->Control(kViewerWindow)->client;
          if (area.width() != 1024 || area.height() != 768) return std::nullopt;
          return found;
        },
        kPictureLimit);
    if (!frame) return false;
    frame_ = *frame;
    area_ = frame->Control(kViewerWindow)->client;
    return true;
  }

  // Makes the viewer smaller than the customer's screen (the session shows it scaled); sets
  // frame_ and area_ anew.
  void ShrinkViewer() {
    ASSERT_EQ(main_desktop_->Place(WindowQuery::Hwnd(frame_.hwnd),
                                   {frame_.rect.left, frame_.rect.top, frame_.rect.left + 640,
                                    frame_.rect.top + 560}),
              0);
    const std::optional<WineWindow> small = WaitUntil([&]() -> std::optional<WineWindow> {
      std::optional<WineWindow> now = ViewerFrame(*main_desktop_);
      if (!now || now->Control(kViewerWindow)->client.width() >= 640) return std::nullopt;
      return now;
    });
    ASSERT_TRUE(small) << "the frame kept its size";
    frame_ = *small;
    area_ = small->Control(kViewerWindow)->client;
  }

  // Clicks the viewer's picture at the client point (x, y).
  bool ClickViewer(int x, int y, int clicks = 1) {
    return main_desktop_->ClickAt(area_.left + x, area_.top + y, clicks);
  }
  // xdotool on the support's display, the viewer frame focused.
  bool SupportXdotool(const std::vector<std::string>& arguments) {
    return main_desktop_->Focus(frame_) &&
           main_desktop_->RunOnDisplay("xdotool", arguments).exit_code == 0;
  }
  // A click at the recorder's point (x, y) through the viewer (one to one) that arrived; the
  // record's length before it.
  ::testing::AssertionResult ClickArrives(int x, int y) {
    const size_t before = Record().size();
    if (!ClickViewer(x, y)) return ::testing::AssertionFailure() << "xdotool failed";
    if (!WaitForRecorded("left up " + Point(x, y), before)) {
      return ::testing::AssertionFailure() << "no click at " << Point(x, y);
    }
    return ::testing::AssertionSuccess();
  }

  // The text on `desktop`'s Wine clipboard ("" when it holds none).
  static std::string ClipboardText(WineDesktop& desktop) {
    const ToolRun run = desktop.WindowList({"clipboard"});
    return run.exit_code == 0 ? run.output : "";
  }
  static bool WaitForClipboard(WineDesktop& desktop, const std::string& text) {
    return WaitUntil([&] { return ClipboardText(desktop) == text; });
  }

  // Copies `marker` at the support side and waits for it on the customer's clipboard: sent on
  // the same stream after the input before it, so by then that input has been handled.
  bool ClipboardMarkerArrives(const std::string& marker) {
    return main_desktop_->WindowList({"setclipboard", marker}).exit_code == 0 &&
           WaitForClipboard(*peer_desktop_, marker);
  }

  ScratchDir scratch_;
  WineParty main_;
  WineParty peer_;
  std::unique_ptr<WineDesktop> main_desktop_;
  std::unique_ptr<WineDesktop> peer_desktop_;
  std::unique_ptr<RelayProcess> relay_;
  std::unique_ptr<WineProgram> support_;
  std::unique_ptr<WineProgram> customer_;
  std::unique_ptr<WineProgram> recorder_;
  fs::path record_file_;
  std::optional<WineWindow> recorder_window_;
  bool repeat_changed_ = false;  // the main display's key repeat rate, set back at the end
  WineWindow frame_;             // the support's viewer frame
  ScreenRect area_;              // its picture, on the main display
};

TEST_F(RemoteControlTest, MouseAndKeysInTheViewerReachTheCustomerAtTheSamePixelOneToOne) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32001));
  ASSERT_TRUE(WaitForBarText(kBarControlState, kControlledText));

  // The viewer shows the customer's screen one to one: a client pixel is a customer pixel.
  size_t from = Record().size();
  ASSERT_TRUE(ClickViewer(300, 200));
  const std::optional<size_t> up = WaitForRecorded("left up 300,200", from);
  ASSERT_TRUE(up) << testing::PrintToString(Record()) << customer_->Output();
  EXPECT_EQ(RecordedBetween(from, *up + 1, "left"),
            (std::vector<std::string>{"left down 300,200", "left up 300,200"}));

  from = Record().size();
  ASSERT_TRUE(ClickViewer(517, 433, 2));
  ASSERT_TRUE(WaitForRecorded("left double 517,433", from));
  const std::optional<size_t> second_up = WaitForRecorded("left up 517,433", from + 3);
  ASSERT_TRUE(second_up);
  EXPECT_EQ(RecordedBetween(from, *second_up + 1, "left"),
            (std::vector<std::string>{"left down 517,433", "left up 517,433", "left double 517,433",
                                      "left up 517,433"}));

  from = Record().size();
  ASSERT_TRUE(SupportXdotool({"mousemove", "--sync", std::to_string(area_.left + 801),
                              std::to_string(area_.top + 602), "click", "3"}));
  EXPECT_TRUE(WaitForRecorded("right up 801,602", from)) << "a right click";
  ASSERT_TRUE(SupportXdotool({"click", "4"}));
  EXPECT_TRUE(WaitForRecorded("wheel 120 801,602", from)) << "the wheel forward";
  ASSERT_TRUE(SupportXdotool({"click", "5"}));
  EXPECT_TRUE(WaitForRecorded("wheel -120 801,602", from)) << "the wheel back";

  // Typed text: each key down, its character and its up, in order.
  from = Record().size();
  ASSERT_TRUE(main_desktop_->TypeText(frame_, "Ab1"));
  const std::optional<size_t> last = WaitForRecorded("char 49", from);
  ASSERT_TRUE(last) << "the typed text did not arrive";
  EXPECT_EQ(RecordedBetween(from, *last + 1, "char"),
            (std::vector<std::string>{"char 65", "char 98", "char 49"}));
}

TEST_F(RemoteControlTest, AScaledViewerMapsItsPointsThroughTheScaleRule) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32002));
  ASSERT_NO_FATAL_FAILURE(ShrinkViewer());
  // The core's own mapping of the viewer: what each client point means on the customer.
  ViewerView view;
  view.SetRemoteSize(1024, 768);
  view.SetClientArea(area_.width(), area_.height());
  view.SetScaled(true);

  // Points across the picture, each landing on a customer pixel other than its own client
  // point, and within the recorder's window, which writes it down.
  struct Case {
    int x, y;
  };
  for (const Case& at : {Case{60, 120}, Case{301, 250}, Case{555, 333}, Case{87, 380}}) {
    const std::optional<ScreenPoint> remote = view.MapToRemote(at.x, at.y);
    ASSERT_TRUE(remote);
    ASSERT_NE(Point(remote->x, remote->y), Point(at.x, at.y)) << "not scaled";
    ASSERT_TRUE(remote->x > kRecorderRect.left && remote->x < kRecorderRect.right &&
                remote->y > kRecorderRect.top && remote->y < kRecorderRect.bottom)
        << at.x << "," << at.y << " maps outside the recorder";
    const size_t from = Record().size();
    ASSERT_TRUE(ClickViewer(at.x, at.y));
    EXPECT_TRUE(WaitForRecorded("left up " + Point(remote->x, remote->y), from))
        << "client " << Point(at.x, at.y) << " should reach " << Point(remote->x, remote->y)
        << "; recorded " << testing::PrintToString(RecordedBetween(from, SIZE_MAX, "left"));
  }
}

TEST_F(RemoteControlTest, OneToOneScrolledTheViewerAddsItsScrollPosition) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32010));
  ASSERT_NO_FATAL_FAILURE(ShrinkViewer());
  ASSERT_EQ(main_desktop_->Click(WindowQuery::Hwnd(frame_.hwnd), kZoomButton), 0);
  const std::optional<WineWindow> viewer = WaitUntil([&]() -> std::optional<WineWindow> {
    std::optional<WineWindow> now = ViewerFrame(*main_desktop_);
    if (!now || (now->Control(kViewerWindow)->style & kHorizontalScrollBar) == 0) {
      return std::nullopt;  // bars come one to one
    }
    return *now->Control(kViewerWindow);
  });
  ASSERT_TRUE(viewer) << "no scroll bars one to one";
  area_ = viewer->client;
  // Clicks in each bar's trough next to its far arrow page on until the thumb covers that spot:
  // the view ends at the screen's bottom-right corner.
  ASSERT_TRUE(main_desktop_->ClickAt(area_.right - 24, area_.bottom + 5, 5));
  ASSERT_TRUE(main_desktop_->ClickAt(area_.right + 5, area_.bottom - 24, 5));
  const int scroll_x = 1024 - area_.width(), scroll_y = 768 - area_.height();
  // Customer pixels within the recorder, shown away from the viewer's left and top edges,
  // where the pointer would scroll the view back.
  struct Case {
    int x, y;
  };
  for (const Case& remote : {Case{scroll_x + 100, scroll_y + 80}, Case{880, 650}}) {
    const int x = remote.x - scroll_x, y = remote.y - scroll_y;
    ASSERT_TRUE(x >= 60 && y >= 60 && x < area_.width() && y < area_.height()) << Point(x, y);
    const size_t from = Record().size();
    ASSERT_TRUE(ClickViewer(x, y));
    const std::string expected = Point(remote.x, remote.y);
    EXPECT_TRUE(WaitForRecorded("left up " + expected, from))
        << "client " << Point(x, y) << " should reach " << expected << "; recorded "
        << testing::PrintToString(RecordedBetween(from, SIZE_MAX, "left"));
  }
}

TEST_F(RemoteControlTest, AClickOverTheCustomerBarIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32011));
  const std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
  ASSERT_TRUE(bar);
  // The bar's Halt button as the viewer shows it (one to one): pressed, it would halt.
  const ScreenRect halt = bar->Control(kBarHalt)->rect;
  ASSERT_TRUE(ClickViewer(halt.centre_x(), halt.centre_y()));
  ASSERT_TRUE(ClickArrives(400, 300)) << "the click after it";
  EXPECT_EQ(CustomerBar(*peer_desktop_)->Control(kBarScreenState)->text,
            English().TextB(kTransmittingText));
}

TEST_F(RemoteControlTest, ReleasingAltAlsoReleasesCtrlAtTheCustomer) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32012));
  ASSERT_TRUE(ClickArrives(400, 300));
  const size_t from = Record().size();
  ASSERT_TRUE(SupportXdotool({"keydown", "ctrl", "keydown", "alt", "keyup", "alt"}));
  const std::string ctrl_up = "key up " + std::to_string(kKeyControl);
  const bool released =
      WaitUntil([&] { return !RecordedBetween(from, SIZE_MAX, ctrl_up).empty(); });
  SupportXdotool({"keyup", "ctrl"});
  EXPECT_TRUE(released) << "Ctrl stays down after Alt; recorded "
                        << testing::PrintToString(RecordedBetween(from, SIZE_MAX, ""));
}

TEST_F(RemoteControlTest, AHeldKeyArrivesOnceAndTheWindowsKeyNever) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32003));
  ASSERT_TRUE(ClickArrives(400, 300));  // the picture takes the keyboard focus
  // The support display repeats a held key after 1 ms, 200 times a second: by the time its
  // first press has reached the customer, the viewer has seen repeats.
  repeat_changed_ = true;
  ASSERT_EQ(main_desktop_->RunOnDisplay("xset", {"r", "rate", "1", "200"}).exit_code, 0);
  const size_t from = Record().size();
  ASSERT_TRUE(SupportXdotool({"keydown", "a"}));
  ASSERT_TRUE(WaitForRecorded("char 97", from)) << "the key did not arrive";
  ASSERT_TRUE(SupportXdotool({"keyup", "a"}));
  ASSERT_TRUE(SupportXdotool({"key", "super", "key", "m"}));
  const std::optional<size_t> marker = WaitForRecorded("char 109", from);
  ASSERT_TRUE(marker) << "the marker key did not arrive";
  const std::string a = " " + std::to_string(kKeyA) + " ";
  std::vector<std::string> a_keys;
  for (const std::string& line : RecordedBetween(from, *marker, "key ")) {
    if (line.find(a) != std::string::npos) a_keys.push_back(line.substr(0, line.find(" scan")));
  }
  EXPECT_EQ(a_keys, (std::vector<std::string>{"key down 65", "key up 65"}));
  for (const std::string& line : RecordedBetween(from, *marker + 1, "")) {
    EXPECT_EQ(line.find(" " + std::to_string(kKeyLeftWindows) + " "), std::string::npos) << line;
  }
}

TEST_F(RemoteControlTest, F11OnTheCustomerDisplayStopsInputAndAgainResumesIt) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32004));
  ASSERT_TRUE(ClickArrives(400, 300));
  // F11 works among Wine windows: the recorder has the customer's focus.
  ASSERT_TRUE(peer_desktop_->PressKeys(*recorder_window_, {"F11"}));
  ASSERT_TRUE(WaitForBarText(kBarControlState, kNotControlledText)) << "F11 did not lock";
  WindowQuery indicator = WindowQuery::Process(kProgram);
  indicator.class_name = kIndicatorClass;
  // A click while locked only moves the indicator; once it stands at a later point, the click
  // before it has been handled.
  const size_t from = Record().size();
  ASSERT_TRUE(ClickViewer(250, 250));
  int step = 0;
  EXPECT_TRUE(WaitUntil([&] {
    main_desktop_->MovePointer(area_.left + 600 + (step++ % 2), area_.top + 500);
    for (const WineWindow& w : peer_desktop_->List(indicator)) {
      if (w.visible && std::abs(w.rect.left - 600) <= 1 && w.rect.top == 500) {
        return true;
      }
    }
    return false;
  })) << "the locked indicator does not follow the support pointer";
  EXPECT_EQ(RecordedBetween(from, SIZE_MAX, "left"), std::vector<std::string>{});

  ASSERT_TRUE(peer_desktop_->PressKeys(*recorder_window_, {"F11"}));
  ASSERT_TRUE(WaitForBarText(kBarControlState, kControlledText)) << "F11 did not unlock";
  EXPECT_TRUE(peer_desktop_->WaitUntilGone(indicator)) << "the indicator stays";
  EXPECT_TRUE(ClickArrives(333, 444));
}

TEST_F(RemoteControlTest, HaltStopsInputAndResumeRestoresIt) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32005));
  ASSERT_TRUE(ClickArrives(400, 300));
  std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarHalt), 0);
  ASSERT_TRUE(WaitForBarText(kBarScreenState, kNotTransmittingText));
  const size_t from = Record().size();
  ASSERT_TRUE(ClickViewer(250, 250));
  ASSERT_TRUE(ClipboardMarkerArrives("sent after the halted click"));
  EXPECT_EQ(RecordedBetween(from, SIZE_MAX, ""), std::vector<std::string>{});
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarHalt), 0);
  ASSERT_TRUE(WaitForBarText(kBarScreenState, kTransmittingText));
  EXPECT_TRUE(ClickArrives(333, 444));
}

TEST_F(RemoteControlTest, AfterTheCustomerQuitsNoModifierIsLeftDown) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32006));
  ASSERT_TRUE(ClickArrives(400, 300));
  const size_t from = Record().size();
  ASSERT_TRUE(SupportXdotool({"keydown", "ctrl"}));
  const std::string ctrl_down = "key down " + std::to_string(kKeyControl);
  ASSERT_TRUE(WaitUntil([&] { return !RecordedBetween(from, SIZE_MAX, ctrl_down).empty(); }))
      << "Ctrl did not arrive";
  std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarQuit), 0);
  EXPECT_TRUE(WaitUntil([&] {
    return !RecordedBetween(from, SIZE_MAX, "key up " + std::to_string(kKeyControl)).empty();
  })) << "the customer's Ctrl stays down";
  SupportXdotool({"keyup", "ctrl"});
  const std::optional<WineWindow> end = WaitForProgramWindow(
      *peer_desktop_, [](const WineWindow& w) { return w.Control(kEndDialogText) != nullptr; });
  ASSERT_TRUE(end) << "no end dialog";
  EXPECT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(end->hwnd), kEndDialogOk), 0);
}

TEST_F(RemoteControlTest, ClipboardTextPassesBothWays) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32007));
  // The support side offers what its clipboard holds when its viewer joins the clipboard chain:
  // text the support copies later comes after that on the stream, so once it is at the
  // customer, nothing older can overwrite the customer's own copy below.
  // Both texts within the parties' ANSI code page (Windows-1252), which the clipboard text uses.
  const std::string from_support = "copied in the viewer: naïve 2";
  ASSERT_EQ(main_desktop_->WindowList({"setclipboard", from_support}).exit_code, 0);
  EXPECT_TRUE(WaitForClipboard(*peer_desktop_, from_support))
      << "the customer's clipboard holds \"" << ClipboardText(*peer_desktop_) << "\"";
  const std::string from_customer = "copied at the customer's desk: café, 50 €";
  ASSERT_EQ(peer_desktop_->WindowList({"setclipboard", from_customer}).exit_code, 0);
  EXPECT_TRUE(WaitForClipboard(*main_desktop_, from_customer))
      << "the support's clipboard holds \"" << ClipboardText(*main_desktop_) << "\"";

  // Received text does not come back.
  EXPECT_EQ(ClipboardText(*peer_desktop_), from_customer);
}

TEST_F(RemoteControlTest, SwitchViewFromTheCustomerBarSwapsTheRolesAndBack) {
  ASSERT_NO_FATAL_FAILURE(StartSession(32008));
  std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
  ASSERT_TRUE(bar);
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarSwitchView), 0);
  // The former customer now shows the main display's screen; the former support is the customer.
  ASSERT_TRUE(WaitUntil([&] { return ViewerFrame(*peer_desktop_).has_value(); }, kPictureLimit))
      << "no viewer at the former customer; " << customer_->Output();
  bar = CustomerBar(*main_desktop_);
  ASSERT_TRUE(bar) << "no customer bar at the former support; " << support_->Output();
  EXPECT_FALSE(ViewerFrame(*main_desktop_)) << "the former support still shows a viewer";

  ASSERT_EQ(main_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarSwitchView), 0);
  ASSERT_TRUE(WaitForOneToOneViewer()) << "no viewer back at the support";
  EXPECT_TRUE(CustomerBar(*peer_desktop_)) << "no customer bar back at the customer";
  EXPECT_TRUE(WaitUntil([&] { return !ViewerFrame(*peer_desktop_).has_value(); }))
      << "the customer still shows a viewer";
  // Control works again the original way round.
  EXPECT_TRUE(ClickArrives(300, 300));
}

TEST_F(RemoteControlTest, ABrandedCopyWithoutControlReceivesNoInput) {
  fs::create_directories(scratch_.path() / "branded");
  const fs::path branded = scratch_.path() / "branded" / kProgram;
  const ToolRun brand =
      RunTool(QS_BRAND_TOOL, {"set", QS_WINDOWS_PROGRAM, "allowcontrol=0", "-o", branded.string()});
  ASSERT_EQ(brand.exit_code, 0) << brand.output;
  ASSERT_NO_FATAL_FAILURE(StartSession(32009, branded.string()));
  ASSERT_TRUE(WaitForBarText(kBarControlState, kNotControlledText));
  // Neither F11 nor the Lock button's command (posted, though the button is disabled) turns
  // control on. The view indicator's button, clicked after them, shows when the bar has
  // handled them.
  ASSERT_TRUE(peer_desktop_->PressKeys(*recorder_window_, {"F11"}));
  const std::optional<WineWindow> bar = CustomerBar(*peer_desktop_);
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarLock), 0);
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarViewerPosition), 0);
  ASSERT_TRUE(peer_desktop_->WaitForWindow(WindowQuery::Title("Viewer scroll position", kProgram)));
  EXPECT_EQ(CustomerBar(*peer_desktop_)->Control(kBarControlState)->text,
            English().TextB(kNotControlledText));
  ASSERT_EQ(peer_desktop_->Click(WindowQuery::Hwnd(bar->hwnd), kBarViewerPosition), 0);
  ASSERT_TRUE(peer_desktop_->WaitUntilGone(kViewIndicator));

  const size_t from = Record().size();
  ASSERT_TRUE(ClickViewer(300, 200));
  ASSERT_TRUE(ClickViewer(517, 433, 2));
  ASSERT_TRUE(main_desktop_->TypeText(frame_, "ab"));
  ASSERT_TRUE(SupportXdotool({"click", "4"}));
  ASSERT_TRUE(ClipboardMarkerArrives("sent after the input"));
  EXPECT_EQ(RecordedBetween(from, SIZE_MAX, ""), std::vector<std::string>{});
}

}  // namespace
}  // namespace qs::test
