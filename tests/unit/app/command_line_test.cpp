/*
 * Checks ParseCommandLine, which reads one command-line string into CommandLineOptions and reports
 * unusable directory values in a message box. The local Parse helper fixes the caption those
 * messages carry. Each parse gets a fresh FakeUi, so the messages and dialogs it records belong to
 * that parse alone. The tests cover the session id, relay host and ports, /disablecontrol, the
 * record and log directories, the /info dialog, and a whole line that names a file to play back.
 */
#include "core/app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/fakes/fake_ui.h"
#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

using test::FakeUi;

CommandLineOptions Parse(std::string_view line, FakeUi& ui) {
  return ParseCommandLine(line, ui, "Quillscope 1.70");
}

// Options are matched case-sensitively anywhere in the line, even inside other text ("x/sid:5"),
// and only their first occurrence counts ("/sid:5 /sid:7" gives 5).
TEST(CommandLine, OptionsAreCaseSensitiveSubstringsTakenAtTheirFirstOccurrence) {
  struct Case {
    std::string line;
    int32_t session_id;
    std::string relay_host;
    bool disable_control;
    uint16_t tcp_port, http_port;
  };
  // A 300-character host name; the stored relay host keeps its first 255 characters.
  const std::string long_host(300, 'h');
  // Worked rows: "/sid:12x34" gives 12, the digits before the first other character. "/sid: 12345"
  // and "/sid:abc" give 0. "/sid:99999999999" does not fit an int32_t and gives 0. "/port:0
  // /httpport:65536" leaves both defaults, 4663 and 80. "/port:65535x" still reads 65535.
  const Case cases[] = {
      {"", 0, "", false, 4663, 80},
      {"/sid:12345", 12345, "", false, 4663, 80},
      {"/SID:12345", 0, "", false, 4663, 80},
      {"x/sid:5", 5, "", false, 4663, 80},
      {"/sid:12x34", 12, "", false, 4663, 80},
      {"/sid:abc", 0, "", false, 4663, 80},
      {"/sid: 12345", 0, "", false, 4663, 80},
      {"/sid:99999999999", 0, "", false, 4663, 80},
      {"/sid:5 /sid:7", 5, "", false, 4663, 80},
      {"/server:relay.example.org /sid:22222", 22222, "relay.example.org", false, 4663, 80},
      {"/server:" + long_host, 0, long_host.substr(0, 255), false, 4663, 80},
      {"/disablecontrol", 0, "", true, 4663, 80},
      {"/DisableControl", 0, "", false, 4663, 80},
      {"/port:5000 /httpport:8080", 0, "", false, 5000, 8080},
      {"/httpport:8080", 0, "", false, 4663, 8080},
      {"/port:0 /httpport:65536", 0, "", false, 4663, 80},
      {"/port:65535x /httpport:1", 0, "", false, 65535, 1},
      {"/port:abc /httpport:", 0, "", false, 4663, 80},
  };
  for (const Case& c : cases) {
    FakeUi ui;
    CommandLineOptions o = Parse(c.line, ui);
    EXPECT_EQ(o.CommandLineSessionId, c.session_id) << c.line;
    EXPECT_EQ(o.RelayHostOverride, c.relay_host) << c.line;
    EXPECT_EQ(o.DisableControl, c.disable_control) << c.line;
    EXPECT_EQ(o.RelayTcpPort, c.tcp_port) << c.line;
    EXPECT_EQ(o.RelayHttpPort, c.http_port) << c.line;
    // None of these lines asks to record, log or play back, and none raises a message.
    EXPECT_FALSE(o.RecordRequested || o.LogRequested || o.PlaybackRequested) << c.line;
    EXPECT_TRUE(ui.Messages().empty()) << c.line;
  }
}

// A bare /record sets RecordRequested with an empty directory, and it parses alongside /sid.
TEST(CommandLine, RecordWithoutDirectoryAsksPerFile) {
  FakeUi ui;
  CommandLineOptions o = Parse("/sid:12345 /record", ui);
  EXPECT_EQ(o.CommandLineSessionId, 12345);
  EXPECT_TRUE(o.RecordRequested);
  EXPECT_EQ(o.RecordDirectory, "");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(CommandLine, DirectoryValuesGainABackslashAndMustNameADirectory) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.path() / "my recs");
  const std::string dir = scratch.path().string();
  const std::string spaced = (scratch.path() / "my recs").string();
  // An unquoted path with a space ends at that space. So "/record:<dir>/my recs" names only
  // ".../my", and the message shows it with the backslash appended.
  const std::string cut = (scratch.path() / "my").string() + "\\";
  struct Case {
    std::string line;
    std::string record_directory;  // stored value
    std::string message;           // message box text, empty for none
  };
  // Worked rows: a directory without a trailing backslash gains one, and one or two trailing
  // backslashes are kept as given. A quoted path with spaces is kept whole, even without its
  // closing quote. An empty value is checked as "\" and refused. "/recording" counts as /record
  // with no directory and no message.
  const Case cases[] = {
      {"/record:" + dir, dir + "\\", ""},
      {"/record:" + dir + "\\ /sid:1", dir + "\\", ""},
      {"/record:" + dir + "\\\\", dir + "\\\\", ""},
      {"/record:\"" + spaced + "\" /sid:1", spaced + "\\", ""},
      {"/record:\"" + spaced, spaced + "\\", ""},
      {"/record:" + spaced, "",
       "Record directory \"" + cut + "\" doesn't specify a valid directory."},
      {"/record: " + dir, "", "Record directory \"\\\" doesn't specify a valid directory."},
      {"/record:\"\"", "", "Record directory \"\\\" doesn't specify a valid directory."},
      {"/recording", "", ""},
  };
  for (const Case& c : cases) {
    FakeUi ui;
    CommandLineOptions o = Parse(c.line, ui);
    EXPECT_TRUE(o.RecordRequested) << c.line;
    EXPECT_EQ(o.RecordDirectory, c.record_directory) << c.line;
    if (c.message.empty()) {
      EXPECT_TRUE(ui.Messages().empty()) << c.line;
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u) << c.line;
      EXPECT_EQ(ui.Messages()[0].text, c.message);
      EXPECT_EQ(ui.Messages()[0].caption, "Quillscope 1.70");
      EXPECT_EQ(ui.Messages()[0].style, MB_STYLE_OK);
    }
  }
}

// Each directory is checked on its own: a valid log directory is kept while a missing record
// directory is cleared, with one message naming only the record one.
TEST(CommandLine, LogDirectoryIsCheckedLikeTheRecordDirectory) {
  ScratchDir scratch;
  const std::string dir = scratch.path().string();
  const std::string missing = (scratch.path() / "missing").string();
  FakeUi ui;
  CommandLineOptions o = Parse("/log:" + dir + " /record:" + missing, ui);
  EXPECT_TRUE(o.LogRequested);
  EXPECT_EQ(o.LogDirectory, dir + "\\");
  EXPECT_TRUE(o.RecordRequested);
  EXPECT_EQ(o.RecordDirectory, "");
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text,
            "Record directory \"" + missing + "\\\" doesn't specify a valid directory.");

  // A fresh FakeUi for the second parse, so its single message is the log one.
  FakeUi bad;
  o = Parse("/log:" + missing, bad);
  EXPECT_TRUE(o.LogRequested);
  EXPECT_EQ(o.LogDirectory, "");
  ASSERT_EQ(bad.Messages().size(), 1u);
  EXPECT_EQ(bad.Messages()[0].text,
            "Log directory \"" + missing + "\\\" doesn't specify a valid directory.");
}

// The information dialog appears only when both /info and /log are present, in either order.
// Without /log the prepared answer is never asked for.
TEST(CommandLine, SessionInfoDialogOnlyWithLogAndInfo) {
  FakeUi no_log;
  no_log.SetSessionInfoAnswer("ignored");
  EXPECT_EQ(Parse("/info", no_log).SessionInfoText, "");
  EXPECT_EQ(no_log.InfoDialogs().size(), 0u);

  FakeUi ok;
  ok.SetSessionInfoAnswer("Ticket 4711");
  CommandLineOptions o = Parse("/info /log", ok);
  EXPECT_EQ(ok.InfoDialogs().size(), 1u);
  EXPECT_EQ(o.SessionInfoText, "Ticket 4711");
  EXPECT_EQ(ok.InfoDialogs().at(0).caption, "Sitzungsinformation");
  EXPECT_EQ(ok.InfoDialogs().at(0).prompt,
            "Bitte geben Sie eine frei gew\xE4hlte Information zu dieser Sitzung ein, welche im "
            "Logfile gespeichert wird.");

  FakeUi cancelled;  // no answer: the dialog was cancelled
  EXPECT_EQ(Parse("/log /info", cancelled).SessionInfoText, "");
  EXPECT_EQ(cancelled.InfoDialogs().size(), 1u);
}

// Playback starts only when the whole line names an existing file, whether plain, quoted or doubly
// quoted. With another option after it, a directory, or a missing file, playback stays off and
// PlaybackFile stays empty.
TEST(CommandLine, WholeLineNamingAFileStartsPlayback) {
  ScratchDir scratch;
  // The file name holds a space, so the unquoted row shows the whole line is taken as one path.
  const std::string file = scratch.Write("session one.qsc", "QSC").string();
  const std::string dir = scratch.path().string();
  struct Case {
    std::string line;
    bool playback;
  };
  const Case cases[] = {
      {"\"" + file + "\"", true},
      {file, true},
      {"\"\"" + file + "\"\"", true},
      {"\"" + file + "\" /sid:12345", false},
      {"\"" + dir + "\"", false},
      {"\"" + file + ".missing\"", false},
  };
  for (const Case& c : cases) {
    FakeUi ui;
    CommandLineOptions o = Parse(c.line, ui);
    EXPECT_EQ(o.PlaybackRequested, c.playback) << c.line;
    EXPECT_EQ(o.PlaybackFile, c.playback ? file : "") << c.line;
  }
}

}  // namespace
}  // namespace qs
