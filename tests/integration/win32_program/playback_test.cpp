// quillscope.exe playing recordings back under Wine. Each recording is made by a real session:
// the relay on loopback, a quillscope-cli support side that records and a quillscope-cli
// customer that shows PNG pictures of our own in turn. quillscope-export gives the recording's
// last picture, which the viewer must show pixel for pixel at the end of the playback; pause,
// play and speed are driven through the viewer's panel; damaged recordings end with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record/record_file.h"
#include "core/screen/screen_port.h"
#include "core/screen/tile_record.h"
#include "core/session/peer_message.h"
#include "core/viewer/viewer_panel.h"
#include "platform/headless/png_file.h"
#include "tests/integration/win32_program/program_windows.h"
#include "tests/support/child_process.h"
#include "tests/support/relay_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Small enough that the viewer shows the screen one to one on the 1280 x 1024 display.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kStatusLine = 1100;     // the panel's status line
constexpr int kViewer = 1200;         // the picture's window below the panel
constexpr int kMessageText = 0xFFFF;  // the text of a message box
constexpr int kEndDialogOk = 102;

// Picture `n`: every pixel differs from the same pixel of every other picture, so that the
// customer's sampling sees a change wherever it looks.
PixelImage Picture(int n) {
  PixelImage picture(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int band = (x / 80 + y / 60 + n) % 4;
      picture.At(x, y) = PixelRgb(static_cast<uint8_t>(60 * n + band * 40),
                                  static_cast<uint8_t>(255 - 50 * n - (y % 60)),
                                  static_cast<uint8_t>((x + 90 * n) % 256));
    }
  }
  return picture;
}

PixelImage ReadPicture(const fs::path& file) {
  PixelImage picture;
  std::string error;
  EXPECT_TRUE(headless::ReadPngFile(file.string(), picture, error)) << error;
  return picture;
}

// How many pixels differ (their colour, not the unused top byte), and where the first is.
int Differences(const PixelImage& a, const PixelImage& b, std::string& first) {
  if (a.width() != b.width() || a.height() != b.height()) {
    first = "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
            std::to_string(b.width()) + "x" + std::to_string(b.height());
    return -1;
  }
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (((a.At(x, y) ^ b.At(x, y)) & 0xFFFFFF) != 0 && count++ == 0) {
        first = "first at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return count;
}

Bytes FileBytes(const fs::path& path) {
  Bytes bytes(static_cast<size_t>(fs::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary)
      .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Where the remote pointer stands after the whole recording: the last cursor position message
// or tile record (each tile carries the pointer) decides.
std::optional<ScreenPoint> LastPointer(const fs::path& recording) {
  const Bytes file = FileBytes(recording);
  std::optional<ScreenPoint> pointer;
  RecordFileReader reader(file);
  RecordEntry entry;
  while (reader.Next(entry) == RecordFileReader::Step::kEntry) {
    const PeerMessageView message(entry.FromType());
    int16_t x = 0;
    int16_t y = 0;
    if (entry.Type() == MSG_CURSOR_POSITION && ReadCursorPosition(message, x, y)) {
      pointer = ScreenPoint{x, y};
    } else if (entry.Type() == MSG_SCREEN_UPDATE) {
      WalkTileRecords(message, [&](std::string_view record) {
        TileRecordHeader header;
        if (ReadTileRecordHeader(record, header))
          pointer = ScreenPoint{header.cursor_x, header.cursor_y};
      });
    }
  }
  return pointer;
}

// The viewer draws the remote pointer over the picture as a cross of two-pixel lines, 16 pixels
// long, centred on the pointer, that inverts what lies under it: the picture it must show is
// the exported one with that cross inverted.
PixelImage WithPointerMark(PixelImage picture, std::optional<ScreenPoint> pointer) {
  if (!pointer) return picture;
  for (int y = pointer->y - 8; y < pointer->y + 8; ++y) {
    for (int x = pointer->x - 8; x < pointer->x + 8; ++x) {
      const bool on_cross =
          y == pointer->y - 1 || y == pointer->y || x == pointer->x - 1 || x == pointer->x;
      if (on_cross && x >= 0 && y >= 0 && x < picture.width() && y < picture.height()) {
        picture.At(x, y) ^= 0xFFFFFF;
      }
    }
  }
  return picture;
}

std::string WindowsPath(const fs::path& path) {
  std::string windows = "Z:" + path.string();
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string TextOf(const WineWindow& window, int control_id) {
  const WineWindow* control = window.Control(control_id);
  return control != nullptr ? control->text : std::string();
}

class WindowsPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingProgram(); !missing.empty()) GTEST_SKIP() << missing;
  }
  void TearDown() override {
    if (program_) program_->Stop();
  }

  // A session of the relay and two quillscope-cli clients: the first to join supports and
  // records into the scratch folder; the customer shows `pictures` (numbers of Picture), each
  // for two seconds in turn, and ends the session after `seconds`. Returns the recording.
  fs::path Record(const std::vector<int>& pictures, const std::string& seconds) {
    RelayProcess relay({"--open-sessions"});
    EXPECT_TRUE(relay.started()) << relay.first_line();
    std::string screen;
    for (const int n : pictures) {
      const fs::path file = scratch_ / ("picture" + std::to_string(n) + ".png");
      std::string error;
      EXPECT_TRUE(headless::WritePngFile(file.string(), Picture(n), error)) << error;
      screen += (screen.empty() ? "" : ",") + file.string();
    }
    const std::vector<std::string> session{"/sid:24680", "/server:127.0.0.1",
                                           "/port:" + std::to_string(relay.direct_port)};
    std::vector<std::string> support_arguments = session;
    support_arguments.insert(support_arguments.end(),
                             {"/record:" + scratch_.path().string(), "--exit-after", "120"});
    ChildProcess support(QS_CLI_BINARY, support_arguments, (scratch_ / "support.txt").string());
    EXPECT_TRUE(WaitUntil([&] {
      return RunTool("curl",
                     {"-s", "http://127.0.0.1:" + std::to_string(relay.admin_port) + "/sessions"})
                 .output.find("24680") != std::string::npos;
    })) << "the support side did not join";
    std::vector<std::string> customer_arguments = session;
    customer_arguments.insert(customer_arguments.end(),
                              {"--screen", screen, "--exit-after", seconds});
    ChildProcess customer(QS_CLI_BINARY, customer_arguments, (scratch_ / "customer.txt").string());
    EXPECT_EQ(customer.Wait(120s), 0) << customer.Output();
    EXPECT_EQ(support.Wait(60s), 0) << support.Output();
    for (const auto& entry : fs::directory_iterator(scratch_.path())) {
      if (entry.path().extension() == ".qsc") return entry.path();
    }
    ADD_FAILURE() << "no recording; " << support.Output();
    return {};
  }

  // The recording's last picture as quillscope-export writes it.
  PixelImage ExportedLastPicture(const fs::path& recording) {
    const fs::path last = scratch_ / "last.png";
    const ToolRun exported =
        RunTool(QS_EXPORT_BINARY, {recording.string(), "--last", last.string(), "--info"});
    EXPECT_EQ(exported.exit_code, 0) << exported.output;
    EXPECT_NE(exported.output.find("screen: 640 x 480"), std::string::npos) << exported.output;
    return ReadPicture(last);
  }

  void Play(const fs::path& recording) {
    program_ = std::make_unique<WineProgram>(QS_WINDOWS_PROGRAM,
                                             std::vector<std::string>{WindowsPath(recording)},
                                             (scratch_ / "program.out").string());
    ASSERT_TRUE(program_->started());
  }

  std::optional<WineWindow> WaitForProgramWindow(
      const std::function<bool(const WineWindow&)>& wanted,
      std::chrono::milliseconds limit = kWaitLimit) {
    return test::WaitForProgramWindow(desktop_, wanted, limit);
  }
  // The viewer frame once its status line says `status`.
  std::optional<WineWindow> WaitForStatus(const std::string& status,
                                          std::chrono::milliseconds limit = kWaitLimit) {
    return WaitForProgramWindow(
        [&](const WineWindow& w) { return w.Control(kViewer) && TextOf(w, kStatusLine) == status; },
        limit);
  }
  // The viewer frame once the playback ended with `status`: its pause button is greyed then.
  std::optional<WineWindow> WaitForEnd(const std::string& status,
                                       std::chrono::milliseconds limit = kWaitLimit) {
    return WaitForProgramWindow(
        [&](const WineWindow& w) {
          const WineWindow* pause = w.Control(PANEL_SWITCH_OR_PAUSE);
          return w.Control(kViewer) && pause && !pause->enabled && TextOf(w, kStatusLine) == status;
        },
        limit);
  }
  int Click(const WineWindow& frame, int control_id) {
    return desktop_.Click(WindowQuery::Hwnd(frame.hwnd), control_id);
  }

  // The viewer's picture as the screen shows it.
  PixelImage Shot(const WineWindow& frame, const std::string& name) {
    const WineWindow* viewer = frame.Control(kViewer);
    if (viewer == nullptr) return {};
    const fs::path file = scratch_ / (name + ".png");
    EXPECT_TRUE(desktop_.Screenshot(viewer->client, file.string()));
    return ReadPicture(file);
  }
  // Photographs the picture until it shows `expected`; the last photograph otherwise.
  PixelImage ShotShowing(const WineWindow& frame, const PixelImage& expected,
                         const std::string& name) {
    PixelImage shot;
    WaitUntil([&] {
      shot = Shot(frame, name);
      std::string where;
      return Differences(shot, expected, where) == 0;
    });
    return shot;
  }
  // Photographs the picture until two photographs in a row agree: the paint that follows the
  // last decoded tiles has reached the screen.
  PixelImage SettledShot(const WineWindow& frame, const std::string& name) {
    PixelImage before = Shot(frame, name);
    PixelImage shot;
    WaitUntil([&] {
      shot = Shot(frame, name);
      std::string where;
      const bool same = Differences(shot, before, where) == 0;
      before = shot;
      return same;
    });
    return shot;
  }

  // Quits the viewer with the panel's Quit and leaves through the end dialog.
  void QuitThroughTheEndDialog(const WineWindow& frame) {
    ASSERT_EQ(Click(frame, PANEL_QUIT), 0);
    const std::optional<WineWindow> end = WaitForProgramWindow(
        [](const WineWindow& w) { return w.Control(kEndDialogOk) != nullptr; });
    ASSERT_TRUE(end) << "no end dialog; " << program_->Output();
    ASSERT_EQ(Click(*end, kEndDialogOk), 0);
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }

  ScratchDir scratch_;
  WineDesktop desktop_{std::string(QS_WINDOWS_WIN32_DIR) + "/window_list.exe"};
  std::unique_ptr<WineProgram> program_;
};

TEST_F(WindowsPlaybackTest, PlaysTheRecordingToItsLastPictureScaledAndOneToOne) {
  const fs::path recording = Record({1, 2, 3}, "5");
  ASSERT_FALSE(recording.empty());
  const PixelImage expected =
      WithPointerMark(ExportedLastPicture(recording), LastPointer(recording));

  Play(recording);
  const std::optional<WineWindow> frame = WaitForEnd(English().TextB(53));
  ASSERT_TRUE(frame) << "the playback did not end; " << program_->Output();
  EXPECT_EQ(frame->text, kCaption);
  // The frame fits the screen: the picture's window is the screen's size, so that the scaled
  // view (where a session starts) is one to one as well.
  const WineWindow* viewer = frame->Control(kViewer);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->client.width(), kWidth);
  EXPECT_EQ(viewer->client.height(), kHeight);

  std::string where;
  PixelImage shot = ShotShowing(*frame, expected, "scaled");
  EXPECT_EQ(Differences(shot, expected, where), 0) << "scaled view: " << where;

  // Zoom off: the picture one to one. Full screen is then no longer offered for a screen
  // smaller than the local one, which shows that the click took effect.
  EXPECT_TRUE(frame->Control(PANEL_FULL_SCREEN)->enabled) << "offered while scaled";
  ASSERT_EQ(Click(*frame, PANEL_ZOOM), 0);
  const std::optional<WineWindow> one_to_one = WaitForProgramWindow([](const WineWindow& w) {
    const WineWindow* full_screen = w.Control(PANEL_FULL_SCREEN);
    return w.Control(kViewer) != nullptr && full_screen != nullptr && !full_screen->enabled;
  });
  ASSERT_TRUE(one_to_one) << "still scaled";
  EXPECT_EQ(one_to_one->Control(kViewer)->client.width(), kWidth) << "no scroll bar shown";
  shot = ShotShowing(*one_to_one, expected, "one-to-one");
  EXPECT_EQ(Differences(shot, expected, where), 0) << "one to one: " << where;

  QuitThroughTheEndDialog(*one_to_one);
}

TEST_F(WindowsPlaybackTest, PauseHoldsThePictureAndPlayAtAHigherSpeedReachesTheEnd) {
  // The first picture stays for eight seconds, then three changes two seconds apart.
  const fs::path recording = Record({1, 1, 1, 1, 2, 3, 4, 4}, "13");
  ASSERT_FALSE(recording.empty());
  const PixelImage expected =
      WithPointerMark(ExportedLastPicture(recording), LastPointer(recording));

  Play(recording);
  const std::optional<WineWindow> frame =
      WaitForProgramWindow([](const WineWindow& w) { return w.Control(kViewer) != nullptr; });
  ASSERT_TRUE(frame) << "no viewer; " << program_->Output();
  ASSERT_EQ(TextOf(*frame, PANEL_SWITCH_OR_PAUSE), "Pause");
  // Once the first picture is shown whole (it has no black pixel), pause.
  ASSERT_TRUE(WaitUntil([&] {
    const PixelImage shot = Shot(*frame, "first");
    return !shot.pixels().empty() &&
           std::none_of(shot.pixels().begin(), shot.pixels().end(),
                        [](uint32_t pixel) { return (pixel & 0xFFFFFF) == 0; });
  })) << "the first picture did not show";
  ASSERT_EQ(Click(*frame, PANEL_SWITCH_OR_PAUSE), 0);
  // The pause takes effect after the entry the playback waits for: the status line says so.
  std::optional<WineWindow> paused = WaitForStatus(English().TextB(52));
  ASSERT_TRUE(paused) << "the playback did not pause";
  EXPECT_EQ(TextOf(*paused, PANEL_SWITCH_OR_PAUSE), "Play");
  const PixelImage held = SettledShot(*paused, "paused");

  // A playback of the whole recording at its own pace, started now, ends after the paused one
  // would have reached its end: until then the picture must stay as it is.
  ChildProcess pace(QS_CLI_BINARY, {recording.string()}, (scratch_ / "pace.txt").string());
  EXPECT_EQ(pace.Wait(120s), 0) << pace.Output();
  paused = WaitForStatus(English().TextB(52), 0ms);
  ASSERT_TRUE(paused) << "the status line moved on while paused";
  EXPECT_EQ(TextOf(*paused, PANEL_SWITCH_OR_PAUSE), "Play");
  std::string where;
  EXPECT_EQ(Differences(Shot(*paused, "still-paused"), held, where), 0) << where;
  EXPECT_NE(Differences(held, expected, where), 0) << "the pause came after the last change";

  // Eight times faster (three doublings, one more is held at eight), then play to the end.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Click(*paused, PANEL_FASTER), 0);
  ASSERT_EQ(Click(*paused, PANEL_SWITCH_OR_PAUSE), 0);
  const std::optional<WineWindow> end = WaitForEnd(English().TextB(53));
  ASSERT_TRUE(end) << "the playback did not end";
  EXPECT_EQ(Differences(ShotShowing(*end, expected, "end"), expected, where), 0) << where;
  QuitThroughTheEndDialog(*end);
}

TEST_F(WindowsPlaybackTest, ADamagedRecordingEndsWithTheReasonOrPlaysUpToTheDamage) {
  const fs::path recording = Record({1}, "2");
  ASSERT_FALSE(recording.empty());
  const Bytes good = FileBytes(recording);
  ASSERT_GT(good.size(), 100u);
  Bytes bad_length = good;
  StoreI32(bad_length.data() + RECORD_ENTRY_LENGTH_OFFSET, -7);

  // Nothing to show: the message names why, and the program ends after it without a window.
  const struct {
    const char* name;
    Bytes file;
    std::string reason;
  } unplayable[] = {
      {"empty", {}, "the recording holds no screen"},
      {"header cut", good.substr(0, 20),
       "Damaged recording: entry 1 at offset 0: header cut short (20 of 28 bytes)"},
      {"bad entry length", bad_length,
       "Damaged recording: entry 1 at offset 0: entry length -7 is too small for a message"},
  };
  for (const auto& c : unplayable) {
    SCOPED_TRACE(c.name);
    Play(scratch_.Write(std::string(c.name) + ".qsc", c.file));
    const std::optional<WineWindow> box = WaitForProgramWindow(
        [](const WineWindow& w) { return w.Control(kMessageText) != nullptr; });
    ASSERT_TRUE(box) << "no message; " << program_->Output();
    EXPECT_EQ(box->text, kCaption);
    EXPECT_EQ(TextOf(*box, kMessageText), English().TextB(55) + c.reason);
    ASSERT_EQ(Click(*box, 1), 0);  // OK
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
    EXPECT_TRUE(desktop_.List(WindowQuery::Process(kProgram)).empty());
  }

  // Cut inside its last entry: played up to there, and the status line names the damage.
  const Bytes cut = good.substr(0, good.size() - 5);
  Play(scratch_.Write("cut.qsc", cut));
  RecordFileReader reader(cut);
  RecordEntry entry;
  while (reader.Next(entry) == RecordFileReader::Step::kEntry) {
  }
  ASSERT_FALSE(reader.error().empty());
  const std::optional<WineWindow> frame = WaitForEnd(reader.error());
  ASSERT_TRUE(frame) << "no viewer naming the damage; " << program_->Output();
  QuitThroughTheEndDialog(*frame);
}

}  // namespace
}  // namespace qs::test
