// The update to the version the relay requires, against a scripted download server and a
// recording process starter, writing into a scratch folder.
#include "core/update/program_updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/version.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/fake_update.h"
#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

namespace fs = std::filesystem;

// A publisher check that accepts every file and leaves the reason untouched.
bool AcceptAll(std::string_view, std::string&) { return true; }

// The fakes and the scratch folder are declared before updater, so they already exist when its
// constructor takes them and the folder path.
struct UpdaterFixture {
  explicit UpdaterFixture(std::function<bool(std::string_view, std::string&)> verify = AcceptAll)
      : updater(downloads, processes, ui,
                UpdateOptions{"Acme Support", "relay.example:8080", scratch.path().string(),
                              std::move(verify)}) {}

  // Lists every entry in the scratch folder, which is where the updater writes the program.
  std::vector<fs::path> Written() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scratch.path())) files.push_back(entry.path());
    return files;
  }

  ScratchDir scratch;
  test::FakeUi ui;
  test::FakeDownloads downloads;
  test::FakeProcesses processes;
  ProgramUpdater updater;
};

TEST(ProgramUpdater, DownloadsChecksWritesAndStartsTheRequiredVersion) {
  UpdaterFixture f;
  // An MZ header followed by 9000 filler bytes, 9002 in all. It is served as a 5000-byte chunk,
  // then the remaining 4002.
  const std::string program = "MZ" + std::string(9000, '\x90');
  f.downloads.Serve({program.substr(0, 5000), program.substr(5000)});
  ASSERT_TRUE(f.updater.UpdateProgram("1.71", 45678));

  // One request, built from the relay address and the required version, sent with the name from
  // the options as its user agent.
  EXPECT_EQ(f.downloads.Urls(),
            std::vector<std::string>{"http://relay.example:8080/download/1.71/qsc_k.exe"});
  EXPECT_EQ(f.downloads.UserAgents(), std::vector<std::string>{"Acme Support"});
  const auto written = f.Written();
  ASSERT_EQ(written.size(), 1u);
  const std::string name = written[0].filename().string();
  EXPECT_EQ(name.substr(0, 6), "qsc_k[");
  // stoi reads the digits after the bracket and stops at the first non-digit, so the file name
  // carries a number from 1000 to 8999.
  const int number = std::stoi(name.substr(6));
  EXPECT_GE(number, 1000);
  EXPECT_LE(number, 8999);
  std::ifstream in(written[0], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), program);
  ASSERT_EQ(f.processes.Starts().size(), 1u);
  // The new program is started once, with its quoted path followed by the session number.
  EXPECT_EQ(f.processes.Starts()[0].command_line,
            "\"" + written[0].string() + "\" /sid:45678");
  // The status window: started, the running count (5000 and 9002 bytes), the restart; closed.
  EXPECT_EQ(f.ui.Statuses(),
            (std::vector<std::string>{UpdateStartedText("1.71"),
                                      "Versionsanpassung ... 4.8828125 KBytes heruntergeladen.",
                                      "Versionsanpassung ... 8.791015625 KBytes heruntergeladen.",
                                      UpdateRestartText()}));
  // The running counts are bytes over 1024: 5000 / 1024 = 4.8828125 and 9002 / 1024 = 8.791015625.
  // The started text pairs the running version with the required one.
  EXPECT_EQ(UpdateStartedText("1.71"),
            "Versionsanpassung wird durchgef\xFChrt (" + std::string(PROGRAM_VERSION) + "->1.71)");
  EXPECT_EQ(f.ui.Hides(), 1);
}

TEST(ProgramUpdater, EveryRefusalLeavesNothingToRunAndTheJoinGoesOn) {
  // The defaults describe a download that never breaks off, since fail_after is the largest
  // size_t, and that passes the publisher check; each case overrides one of them.
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    bool fail_open = false;
    size_t fail_after = static_cast<size_t>(-1);
    bool checked = true;
  } cases[] = {
      {"an HTML page from a proxy", {"<html>blocked</html>"}},
      {"a first chunk of one byte", {"M", "Z and the rest"}},
      {"nothing at all", {}},
      {"the server cannot be reached", {"MZ"}, true},
      {"the download breaks off", {"MZ", "more"}, false, 1},
      {"the publisher's check refuses it", {"MZ", "code"}, false, static_cast<size_t>(-1), false},
  };
  for (const Case& c : cases) {
    // The check captures the case by reference and refuses, giving a reason, only when checked is
    // false.
    UpdaterFixture f([&](std::string_view, std::string& why) {
      why = "signature by another key";
      return c.checked;
    });
    if (c.fail_open) {
      f.downloads.FailOpen();
    } else {
      f.downloads.Serve(c.chunks);
      f.downloads.FailAfterChunks(c.fail_after);
    }
    EXPECT_FALSE(f.updater.UpdateProgram("1.71", 45678)) << c.what;
    EXPECT_TRUE(f.Written().empty()) << c.what;
    EXPECT_TRUE(f.processes.Starts().empty()) << c.what;
    // Even the split case, where the first chunk is only M and Z arrives next, counts as a
    // refusal. Every refusal still hides the status window exactly once.
    EXPECT_EQ(f.ui.Hides(), 1) << c.what << ": the status window is closed again";
  }
}

TEST(ProgramUpdater, NothingHappensForTheRunningVersionOrWithoutAPublisherCheck) {
  UpdaterFixture same;
  same.downloads.Serve({"MZ"});
  // Asking for the running version returns false before any download or status text.
  EXPECT_FALSE(same.updater.UpdateProgram(PROGRAM_VERSION, 12345));
  EXPECT_TRUE(same.downloads.Urls().empty());
  EXPECT_TRUE(same.ui.Statuses().empty());

  // Without a publisher check, nothing is downloaded at all.
  UpdaterFixture unchecked(nullptr);
  unchecked.downloads.Serve({"MZ"});
  EXPECT_FALSE(unchecked.updater.UpdateProgram("1.71", 12345));
  EXPECT_TRUE(unchecked.downloads.Urls().empty()) << "no download that could never be run";
}

TEST(ProgramUpdater, AProgramThatCannotStartStaysWritten) {
  UpdaterFixture f;
  f.downloads.Serve({"MZ"});
  f.processes.SetStartResult(false);
  // A failed start makes the update fail but leaves the written file in place.
  EXPECT_FALSE(f.updater.UpdateProgram("2.0", 10001));
  EXPECT_EQ(f.Written().size(), 1u);
}

}  // namespace
}  // namespace qs
