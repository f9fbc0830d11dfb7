// The connection log saved and offered after a run that joined no session.
#include "core/app/failed_join_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/fakes/fake_ui.h"
#include "tests/support/scratch_dir.h"

namespace qs {
namespace {

// The rows agree with: report only when not joined, the log has no open file, and the run either
// failed to join or was not cancelled. For example, cancelled without a failure, or joined,
// reports nothing.
TEST(FailedJoinReport, OnlyAFailedRunThatKeptItsLinesInMemoryIsSavedAndOffered) {
  struct Case {
    bool joined, cancelled, join_failed, file_open, reports;
  };
  const Case cases[] = {
      {false, false, false, false, true},  {false, true, true, false, true},
      {false, false, true, false, true},   {false, true, false, false, false},
      {true, false, true, false, false},   {false, false, true, true, false},
  };
  const LocalizedTexts texts(1033, "Acme", "help@example.org");
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string path = (scratch.path() / "transfer.log").string();
    TransferLog log(path);
    log.Write("Trying to connect to: relay:4663");
    if (c.file_open) {
      log.SetLogToFile(true);
      log.Write("to file");
    }
    // The memory log is taken before the report, and the saved file must equal it byte for byte.
    const std::string memory = log.MemoryLog();
    test::FakeUi ui;
    EXPECT_EQ(ReportFailedJoin(log, c.joined, c.cancelled, c.join_failed, texts, ui, "Acme 1.70"),
              c.reports);
    log.CloseFile();
    if (!c.reports) {
      EXPECT_TRUE(ui.Messages().empty());
      continue;
    }
    // Only reporting runs reach here, so the file was written and exactly one message names its
    // path.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), memory);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, texts.ConnectionFailedMessage(path));
    EXPECT_EQ(ui.Messages()[0].caption, "Acme 1.70");
    EXPECT_EQ(ui.Messages()[0].style, 0x1030u);
  }
}

// TEMP and the log path both point into a folder that does not exist. Saving fails, and no message
// asks the user to send the file.
TEST(FailedJoinReport, NoRequestToSendAFileThatCouldNotBeWritten) {
  ScratchDir scratch;
  const char* temp = std::getenv("TEMP");
  const std::string saved_temp = temp != nullptr ? temp : "";
#ifdef _WIN32
  _putenv_s("TEMP", (scratch.path() / "missing").string().c_str());
#else
  setenv("TEMP", (scratch.path() / "missing").string().c_str(), 1);
#endif
  TransferLog log((scratch.path() / "missing" / "transfer.log").string());
  log.Write("Failed. Trying HTTP...");
  test::FakeUi ui;
  EXPECT_FALSE(ReportFailedJoin(log, false, false, true, LocalizedTexts(1031, "Acme"), ui, "Acme"));
  EXPECT_TRUE(ui.Messages().empty());
#ifdef _WIN32
  _putenv_s("TEMP", saved_temp.c_str());
#else
  // Puts TEMP back as it was, unsetting it when it had no value before.
  if (temp != nullptr) setenv("TEMP", saved_temp.c_str(), 1); else unsetenv("TEMP");
#endif
}

}  // namespace
}  // namespace qs
