// quillscope-export on recordings built here from a real encoder's screen updates, whole and
// cut short at byte offsets drawn from a fixed seed: the entries before the cut are exported,
// the byte where the damage starts is named, and only a recording without a readable entry is
// refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/record/record_file.h"
#include "core/session/peer_message.h"
#include "platform/headless/png_file.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/screen/screen_link.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Recording {
  Bytes file;
  std::vector<size_t> entry_ends;  // the offset after each entry
  PixelImage shown;                // what the support side showed at the end
};

// A screen format, then screen updates of changing desktops and a pointer move between them.
Recording MakeRecording() {
  screen_test::ScreenLink link(kWidth, kHeight);
  Recording recording;
  const DateTime start{2026, 12, 0, 13, 12, 0, 0, 0};
  double elapsed = 0;
  auto append = [&](std::string_view message) {
    AppendRecordEntry(recording.file, start, elapsed, message);
    recording.entry_ends.push_back(recording.file.size());
    elapsed += 0.4;
  };
  ScreenFormat format;
  format.ScreenWidth = kWidth;
  format.ScreenHeight = kHeight;
  format.TileWidth = TILE_WIDTH;
  format.TileHeight = TILE_HEIGHT;
  Bytes message;
  BuildScreenFormat(message, format);
  append(message);
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    screen_test::PaintDesktop(link.screen.pixels, seed);
    link.MarkAll();
    const size_t first = link.sent.messages.size();
    link.Pass();
    EXPECT_GT(link.sent.messages.size(), first);
    for (size_t i = first; i < link.sent.messages.size(); ++i) append(link.sent.messages[i]);
    message.clear();
    BuildCursorPosition(message, static_cast<int16_t>(seed * 10), 20);
    append(message);
  }
  recording.shown = link.viewer.Snapshot();
  return recording;
}

bool Same(const PixelImage& a, const PixelImage& b) {
  return a.width() == b.width() && a.height() == b.height() && a.pixels() == b.pixels();
}

class ExportToolTest : public ::testing::Test {
 protected:
  struct Result {
    int exit_code;
    std::string output;
  };
  Result Export(const fs::path& recording, const std::string& name) {
    ChildProcess exporter(QS_EXPORT_BINARY,
                          {recording.string(), "--info", "--last", (dir / (name + ".png")).string(),
                           "--png", (dir / (name + "-frames")).string()},
                          dir / (name + ".txt"));
    const int code = exporter.Wait(60s);
    return {code, exporter.Output()};
  }
  fs::path Write(const std::string& name, std::string_view bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  PixelImage Picture(const std::string& name) {
    PixelImage picture;
    std::string error;
    EXPECT_TRUE(headless::ReadPngFile((dir / (name + ".png")).string(), picture, error)) << error;
    return picture;
  }

  ScratchDir dir;
};

TEST_F(ExportToolTest, RecordingCutAnywhereExportsTheEntriesBeforeTheCut) {
  const Recording recording = MakeRecording();
  const Bytes& file = recording.file;
  const std::vector<size_t>& ends = recording.entry_ends;

  const Result whole = Export(Write("whole.qsc", file), "whole");
  ASSERT_EQ(whole.exit_code, 0) << whole.output;
  EXPECT_EQ(whole.output.find("damaged"), std::string::npos) << whole.output;
  EXPECT_NE(whole.output.find("entries: " + std::to_string(ends.size())), std::string::npos);
  EXPECT_TRUE(Same(Picture("whole"), recording.shown));

  // Inside the first header, at and just past the end of the first entry, one byte short, and
  // offsets drawn from a fixed seed.
  std::vector<size_t> cuts = {1, RECORD_ENTRY_HEADER_SIZE - 1, ends[0], ends[0] + 1, file.size() - 1};
  std::mt19937 random(20261213);
  std::uniform_int_distribution<size_t> anywhere(1, file.size() - 1);
  for (int i = 0; i < 12; ++i) cuts.push_back(anywhere(random));

  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(file.size()));
    const size_t readable = static_cast<size_t>(
        std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    const std::string name = "cut-" + std::to_string(cut);
    const Result result = Export(Write(name + ".qsc", std::string_view(file).substr(0, cut)), name);
    if (readable == 0) {
      EXPECT_EQ(result.exit_code, 1) << result.output;
      EXPECT_NE(result.output.find("at offset 0: "), std::string::npos) << result.output;
      EXPECT_FALSE(fs::exists(dir / (name + ".png")));
      EXPECT_FALSE(fs::exists(dir / (name + "-frames")));
      continue;
    }
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("entries: " + std::to_string(readable) + "\n"), std::string::npos)
        << result.output;
    const size_t damage = ends[readable - 1];
    if (cut == damage) {
      EXPECT_EQ(result.output.find("damaged"), std::string::npos) << result.output;
    } else {
      EXPECT_NE(result.output.find("damaged from byte " + std::to_string(damage) + " on"),
                std::string::npos) << result.output;
      EXPECT_NE(result.output.find("damaged from byte: " + std::to_string(damage) + " of " +
                                   std::to_string(cut)),
                std::string::npos) << result.output;
    }
    // The picture is the one the entries before the cut make on their own.
    const std::string prefix = "prefix-" + std::to_string(cut);
    const Result before = Export(Write(prefix + ".qsc", std::string_view(file).substr(0, damage)), prefix);
    ASSERT_EQ(before.exit_code, 0) << before.output;
    EXPECT_TRUE(Same(Picture(name), Picture(prefix)));
    if (readable == ends.size()) {
      EXPECT_TRUE(Same(Picture(name), recording.shown));
    }
  }
}

}  // namespace
}  // namespace qs::test
