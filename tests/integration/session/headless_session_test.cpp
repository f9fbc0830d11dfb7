// Whole sessions: the relay with open sessions and two quillscope-cli processes, the support one
// recording; then the recording through quillscope-export and back through the client's
// playback. What the support side shows must be the customer's captured screen reduced to the
// shared palette, pixel for pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "core/screen/colour_reducer.h"
#include "core/screen/palette.h"
#include "platform/headless/headless_screen.h"
#include "platform/headless/png_file.h"
#include "relay/tests/integration/test_client.h"
#include "tests/support/child_process.h"
#include "tests/support/relay_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

PixelImage ReadPicture(const std::string& path) {
  PixelImage picture;
  std::string error;
  EXPECT_TRUE(headless::ReadPngFile(path, picture, error)) << error;
  return picture;
}

// The customer's picture as the support side must show it: every pixel reduced to the palette
// both sides adapt to the customer's system colours.
PixelImage PaletteReduced(const PixelImage& captured) {
  Palette palette = BasePalette();
  AdaptPalette(palette, headless::ClassicSystemColours());
  const ColourReducer reducer(MakeTileColourTable(palette));
  PixelImage reduced = captured;
  for (int y = 0; y < reduced.height(); ++y) {
    for (int x = 0; x < reduced.width(); ++x) {
      reduced.At(x, y) = reducer.table()[reducer.Reduce(reduced.At(x, y))];
    }
  }
  return reduced;
}

// A still picture with every row and column different.
PixelImage StillPicture(int width, int height) {
  PixelImage picture(width, height);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      picture.At(x, y) = PixelRgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y));
    }
  }
  return picture;
}

// Pixels that differ, up to a few reported.
int Differences(const PixelImage& a, const PixelImage& b, std::string& first) {
  if (a.width() != b.width() || a.height() != b.height()) {
    first = "sizes differ";
    return -1;
  }
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.At(x, y) != b.At(x, y) && count++ == 0) {
        first = "at " + std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return count;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.started()) << "the relay printed: " << relay_.first_line();
    session_id_ = std::to_string(10000 + std::random_device()() % 90000);
  }

  std::vector<std::string> ClientArguments(std::vector<std::string> more) const {
    std::vector<std::string> arguments{"/sid:" + session_id_, "/server:127.0.0.1",
                                       "/port:" + std::to_string(relay_.direct_port)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // Whether the first client joined the relay's session (it is then the support side).
  bool FirstJoined() const {
    return WaitUntil([&] {
      return relay::testing::MetricValue(relay_.admin_port, "quillscope_relay_participants") == 1;
    });
  }
  std::unique_ptr<ChildProcess> Client(const std::string& name, std::vector<std::string> more) {
    return std::make_unique<ChildProcess>(QS_CLI_BINARY, ClientArguments(std::move(more)),
                                          dir / (name + ".txt"));
  }
  // Runs a recording support client and a customer client until the customer ends after
  // `seconds`; the first to join is the support side.
  void RunSession(const std::vector<std::string>& customer_screen, const std::string& seconds) {
    auto support = Client("support", {"/record:" + dir.path().string(), "--exit-after", "60",
                                      "--snapshot", dir / "support.png"});
    ASSERT_TRUE(FirstJoined()) << support->Output();
    std::vector<std::string> customer_arguments = customer_screen;
    for (std::string a : {"--exit-after", seconds.c_str(), "--snapshot"}) customer_arguments.push_back(a);
    customer_arguments.push_back(dir / "customer.png");
    auto customer = Client("customer", customer_arguments);
    EXPECT_EQ(customer->Wait(60s), 0) << customer->Output();
    EXPECT_EQ(support->Wait(30s), 0) << support->Output();
    support_output_ = support->Output();
    customer_output_ = customer->Output();
  }
  std::string Recording() const {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".qsc") return entry.path().string();
    }
    return {};
  }
  int Export(const std::vector<std::string>& arguments, const std::string& output_name,
             std::string* output = nullptr) {
    ChildProcess exporter(QS_EXPORT_BINARY, arguments, dir / output_name);
    const int code = exporter.Wait(60s);
    if (output) *output = exporter.Output();
    return code;
  }

  ScratchDir dir;
  RelayProcess relay_{{"--open-sessions"}};
  std::string session_id_;
  std::string support_output_;
  std::string customer_output_;
};

TEST_F(SessionTest, SyntheticDesktopReachesTheSupportSideAndItsRecording) {
  RunSession({"--screen", "synthetic:640x400"}, "4");
  EXPECT_NE(support_output_.find("joined session " + session_id_ + " as support"), std::string::npos);
  EXPECT_NE(customer_output_.find("as customer"), std::string::npos);
  EXPECT_NE(support_output_.find("decode_problems=0"), std::string::npos) << support_output_;

  const PixelImage shown = ReadPicture(dir / "support.png");
  const PixelImage expected = PaletteReduced(ReadPicture(dir / "customer.png"));
  std::string where;
  EXPECT_EQ(Differences(shown, expected, where), 0) << where;

  // The recording holds the session from its screen format on, and replays to the same picture.
  const std::string recording = Recording();
  ASSERT_FALSE(recording.empty());
  std::string info;
  ASSERT_EQ(Export({recording, "--info", "--last", dir / "last.png", "--png", dir / "frames"},
                   "export.txt", &info), 0) << info;
  EXPECT_NE(info.find("messages: screen format (1): 1"), std::string::npos) << info;
  EXPECT_NE(info.find("screen: 640 x 400"), std::string::npos) << info;
  EXPECT_NE(info.find("decode problems: 0"), std::string::npos) << info;
  EXPECT_EQ(Differences(ReadPicture(dir / "last.png"), shown, where), 0) << where;
  EXPECT_FALSE(fs::is_empty(dir.path() / "frames"));

  // Played back by the client itself, the recording ends in the same picture too.
  ChildProcess player(QS_CLI_BINARY, {recording, "--snapshot", dir / "played.png"}, dir / "played.txt");
  EXPECT_EQ(player.Wait(60s), 0) << player.Output();
  EXPECT_EQ(Differences(ReadPicture(dir / "played.png"), shown, where), 0) << where;
}

TEST_F(SessionTest, ViewSwitchSwapsRolesAndTheNewSupportSideSeesTheOtherScreen) {
  // The first to join (support) switches the view after 2 s; the other then supports and ends
  // the session. Each side's last role leaves its picture: the new support side's decoded one
  // must be the new customer's captured one, reduced. The new customer shows a still picture:
  // the support side ends the session, so a frame of an animated screen captured just before
  // the end may never reach it (the more likely the slower the run, e.g. under a sanitizer).
  std::string error;
  ASSERT_TRUE(headless::WritePngFile(dir / "still.png", StillPicture(480, 320), error)) << error;
  auto first = Client("first", {"--screen", dir / "still.png", "--swap-after", "2",
                                "--exit-after", "60", "--snapshot", dir / "first.png"});
  ASSERT_TRUE(FirstJoined()) << first->Output();
  auto second = Client("second", {"--screen", "synthetic:640x400", "--exit-after", "6",
                                  "--snapshot", dir / "second.png"});
  EXPECT_EQ(second->Wait(60s), 0) << second->Output();
  EXPECT_EQ(first->Wait(30s), 0) << first->Output();
  for (const std::string& output : {first->Output(), second->Output()}) {
    EXPECT_NE(output.find("customer_runs=1 support_runs=1"), std::string::npos) << output;
    EXPECT_NE(output.find("decode_problems=0"), std::string::npos) << output;
  }
  const PixelImage shown = ReadPicture(dir / "second.png");
  EXPECT_EQ(shown.width(), 480);
  std::string where;
  EXPECT_EQ(Differences(shown, PaletteReduced(ReadPicture(dir / "first.png")), where), 0) << where;
}

TEST_F(SessionTest, StillPictureArrivesExactly) {
  const PixelImage picture = StillPicture(500, 300);
  std::string error;
  ASSERT_TRUE(headless::WritePngFile(dir / "still.png", picture, error)) << error;
  RunSession({"--screen", dir / "still.png"}, "3");
  std::string where;
  EXPECT_EQ(Differences(ReadPicture(dir / "support.png"), PaletteReduced(picture), where), 0) << where;
  // Sent once, whole: the summary counts the screen's own pixels, not whole tiles.
  EXPECT_NE(customer_output_.find(" tiles_from_cache=0 screen_pixel_bytes=600000 "),
            std::string::npos) << customer_output_;
}

TEST_F(SessionTest, ExporterWritesWhatIsReadableOfARecordingCutAtItsEnd) {
  RunSession({"--screen", "synthetic:320x200"}, "2");
  const std::string recording = Recording();
  ASSERT_FALSE(recording.empty());
  const auto size = fs::file_size(recording);
  fs::resize_file(recording, size - 5);
  std::string output;
  EXPECT_EQ(Export({recording, "--png", dir / "frames", "--last", dir / "last.png"}, "export.txt",
                   &output), 0);
  EXPECT_NE(output.find("Damaged recording: entry "), std::string::npos) << output;
  EXPECT_NE(output.find(" at offset "), std::string::npos) << output;
  EXPECT_NE(output.find("damaged from byte "), std::string::npos) << output;
  EXPECT_TRUE(fs::exists(dir / "last.png"));
  EXPECT_FALSE(fs::is_empty(dir / "frames"));
}

}  // namespace
}  // namespace qs::test
