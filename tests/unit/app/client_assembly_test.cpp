// The client assembly without a relay: a recording on the command line is played back into the
// support role's viewer, and the run ends at the recording's end when the user closes it.
#include "core/app/client_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/record/record_file.h"
#include "tests/support/fakes/fake_platform.h"
#include "tests/support/fakes/scripted_http.h"
#include "tests/support/fakes/scripted_sockets.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"
#include "tests/unit/screen/screen_link.h"

namespace qs {
namespace {

// A recording of a 401 by 203 screen: its format and one full picture.
Bytes Recording(PixelImage& expected) {
  // expected takes link.Reduced() after one pass over a fully marked screen, and the first test
  // compares the played-back last picture with it pixel for pixel.
  screen_test::ScreenLink link(401, 203);
  screen_test::PaintDesktop(link.screen.pixels, 3);
  link.MarkAll();
  link.Pass();
  expected = link.Reduced();

  // The format entry goes first, at elapsed time 0.0. The third test shows that a recording
  // without one ends the run with "the recording holds no screen".
  ScreenFormat format;
  format.ScreenWidth = 401;
  format.ScreenHeight = 203;
  format.TileWidth = TILE_WIDTH;
  format.TileHeight = TILE_HEIGHT;
  Bytes file;
  Bytes message;
  BuildScreenFormat(message, format);
  AppendRecordEntry(file, LocalDateTimeNow(), 0.0, message);
  // Elapsed time grows by 0.001 per update. With three update messages they are stamped 0.001,
  // 0.002 and 0.003, after the format's 0.0.
  double elapsed = 0.001;
  for (const Bytes& update : link.sent.messages) {
    AppendRecordEntry(file, LocalDateTimeNow(), elapsed, update);
    elapsed += 0.001;
  }
  return file;
}

// The ofstream is a temporary, so it is destroyed and the file is flushed and closed before the
// path is returned to the reader.
std::string WriteRecording(const ScratchDir& scratch, const std::string& name, const Bytes& file) {
  const std::string path = (scratch.path() / name).string();
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

// A client over the fake platform that plays `recording` back; no socket is ever used.
struct PlaybackClient {
  // The settings are read before the assembly is built over them. The failing-file test compares
  // its message caption with settings.Caption().
  explicit PlaybackClient(const std::string& recording) {
    settings.ReadSettings();
    ClientOptions options;
    options.command_line.PlaybackRequested = true;
    options.command_line.PlaybackFile = recording;
    options.command_line.RecordRequested = true;  // nothing is recorded during a playback
    options.keep_last_picture = true;
    assembly = std::make_unique<ClientAssembly>(platform, settings, options);
  }
  // Members are built in declaration order, so sockets and http exist before the platform that
  // takes them. The assembly is made last, in the constructor body.
  test::ScriptedSockets sockets;
  test::ScriptedHttp http;
  test::FakeClientPlatform platform{sockets, http};
  SettingsStore settings;
  std::unique_ptr<ClientAssembly> assembly;
};

TEST(ClientAssembly, PlaysARecordingIntoTheViewerAndEndsWhenTheUserClosesIt) {
  ScratchDir scratch;
  PixelImage expected;
  PlaybackClient client(WriteRecording(scratch, "session.qsc", Recording(expected)));
  test::FakeClientPlatform& platform = client.platform;
  ClientAssembly& assembly = *client.assembly;

  ClientResult result;
  // Run blocks until the viewer is closed, so it runs on its own thread. This thread waits for the
  // "viewer:playback-ended" line, closes the window, then joins.
  std::thread main_thread([&] { result = assembly.Run(); });
  ASSERT_TRUE(test::WaitUntil([&] {
    const auto lines = platform.windows.Lines();
    return std::find(lines.begin(), lines.end(), "viewer:playback-ended") != lines.end();
  }));
  // Closing only after the playback-ended line means the picture and tile counts below are read
  // after the whole recording was shown.
  platform.user.CloseWindow();
  main_thread.join();

  EXPECT_TRUE(result.session_started);
  EXPECT_TRUE(result.ended_normally);
  // keep_last_picture in the options is what lets LastPicture hand back the final picture here.
  const std::optional<PixelImage> picture = assembly.LastPicture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels(), expected.pixels());
  const ClientStats stats = assembly.Stats();
  EXPECT_EQ(stats.support_runs, 1);
  EXPECT_EQ(stats.customer_runs, 0);
  EXPECT_EQ(stats.recordings, 0);
  EXPECT_GT(stats.tiles_shown, 0);
  EXPECT_EQ(platform.viewer.TilesShown(), stats.tiles_shown);
  const auto calls = platform.viewer.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "status:Playback finished!"), calls.end())
      << ::testing::PrintToString(calls);
  // A finished playback shows one end dialog. Both failing tests expect none.
  EXPECT_EQ(platform.ui.EndDialogs(), 1);
  EXPECT_TRUE(platform.Joins().empty()) << "no relay during a playback";
}

// A path that cannot be opened gives no session and exactly one message, captioned like the
// settings.
TEST(ClientAssembly, ARecordingThatCannotBeOpenedEndsTheRunWithAMessage) {
  PlaybackClient client("/nonexistent/session.qsc");
  const ClientResult result = client.assembly->Run();
  EXPECT_FALSE(result.session_started);
  ASSERT_EQ(client.platform.ui.Messages().size(), 1u);
  EXPECT_EQ(client.platform.ui.Messages()[0].caption, client.settings.Caption());
  EXPECT_EQ(client.platform.ui.EndDialogs(), 0);
}

TEST(ClientAssembly, ARecordingWithoutAScreenToShowEndsTheRunWithTheReason) {
  // Each would leave the support role waiting for a screen format, without a window, for ever.
  ScratchDir scratch;
  PixelImage unused;
  const Bytes good = Recording(unused);
  Bytes bad_length = good;
  // Overwrites the first entry's length field with -5, which the reader reports as too small for a
  // message.
  StoreI32(bad_length.data() + RECORD_ENTRY_LENGTH_OFFSET, -5);
  // A well-formed recording whose only entry is a cursor position at (10, 20), so it has no screen
  // format.
  Bytes cursor_only;
  Bytes position;
  BuildCursorPosition(position, 10, 20);
  AppendRecordEntry(cursor_only, LocalDateTimeNow(), 0.0, position);
  const struct {
    const char* name;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"empty", {}, "the recording holds no screen"},
      {"header cut", good.substr(0, 20),
       "Damaged recording: entry 1 at offset 0: header cut short (20 of 28 bytes)"},
      {"bad length", bad_length,
       "Damaged recording: entry 1 at offset 0: entry length -5 is too small for a message"},
      {"format cut", good.substr(0, RECORD_ENTRY_HEADER_SIZE + 10), "reaches past the end"},
      {"no format", cursor_only, "the recording holds no screen"},
  };
  // Each case gets its own file and a fresh client, so message and run counts start from zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackClient client(WriteRecording(scratch, std::string(c.name) + ".qsc", c.file));
    const ClientResult result = client.assembly->Run();
    EXPECT_FALSE(result.session_started);
    ASSERT_EQ(client.platform.ui.Messages().size(), 1u);
    const test::FakeUi::Message message = client.platform.ui.Messages()[0];
    // rfind with position 0 returns 0 only when the text starts with the prefix. The case's reason
    // then only has to appear somewhere after it.
    EXPECT_EQ(message.text.rfind("File could not be opened: ", 0), 0u) << message.text;
    EXPECT_NE(message.text.find(c.reason), std::string::npos) << message.text;
    EXPECT_EQ(message.style, MB_STYLE_OK);
    EXPECT_EQ(client.platform.ui.EndDialogs(), 0);
    EXPECT_EQ(client.assembly->Stats().support_runs, 0);
  }
}

}  // namespace
}  // namespace qs
