// The recorder against real files in a scratch directory and a scripted save dialog.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/record/recorder.h"
#include "core/session/peer_message.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace qs {
namespace {

namespace fs = std::filesystem;

// Message boxes as "text|caption|style".
std::vector<std::string> Boxes(const test::FakeUi& ui) {
  // Each box becomes "text|caption|style", so a whole box can be compared as one string.
  std::vector<std::string> boxes;
  for (const auto& m : ui.Messages()) {
    boxes.push_back(m.text + "|" + m.caption + "|" + std::to_string(m.style));
  }
  return boxes;
}

// Like the record file messages: the length field counts the bytes after itself, and the body is
// filled with one repeated byte.
Bytes Message(int32_t type, size_t body = 4) {
  Bytes message(PEER_MESSAGE_HEADER_SIZE + body, '\x11');
  StoreI32(message.data(), static_cast<int32_t>(message.size() - 4));
  StoreI32(message.data() + 4, type);
  return message;
}

std::vector<fs::path> Files(const fs::path& directory) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
  return files;
}

// temp holds the recording in progress; target is where automatic saves go.
class RecorderTest : public ::testing::Test {
 protected:
  // With an empty record_directory the recorder asks for a name through the UI's save dialog. The
  // tests that give a directory save without asking.
  RecorderOptions Options(std::string record_directory = {}) {
    RecorderOptions options;
    options.temp_directory = temp.path().string();
    options.record_directory = std::move(record_directory);
    options.caption = "Quillscope 1.70";
    return options;
  }
  ScratchDir temp;
  ScratchDir target;
  test::FakeUi ui;
  LocalizedTexts texts{0x0409, "Quillscope"};
};

// Of the twelve types sent, only six kinds are kept: screen format, screen update, cursor
// position, cursor shape, session halted and session resumed. The seventh entry is the view-based
// update below.
TEST_F(RecorderTest, OnlyTheSixScreenTypesAreRecordedInOrder) {
  Recorder recorder(ui, texts, Options(target.path().string() + "\\"));
  ASSERT_TRUE(recorder.StartRecording());
  const fs::path temp_file = recorder.TemporaryPath();
  EXPECT_EQ(temp_file.parent_path(), temp.path());
  EXPECT_EQ(temp_file.filename().string().substr(0, 10), "qscrecord[");
  const int32_t sent[] = {MSG_SCREEN_FORMAT,   MSG_CURSOR_IMAGE,    MSG_SCREEN_UPDATE,
                          MSG_SWAP_READY,      MSG_CURSOR_POSITION, MSG_CURSOR_SHAPE,
                          MSG_RESTART_REQUEST, MSG_SESSION_HALTED,  MSG_CLIPBOARD_TO_SUPPORT,
                          MSG_SESSION_RESUMED, MSG_CUSTOMER_END,    MSG_SUPPORT_READY};
  for (int32_t type : sent) recorder.RecordMessage(Message(type));
  // Through the dispatcher's port: from the Type field on.
  const Bytes update = Message(MSG_SCREEN_UPDATE, 16);
  // substr(4) cuts off the length field, so the view starts at Type. The saved entry still equals
  // the full message, as the last check shows.
  recorder.RecordMessage(PeerMessageView(std::string_view(update).substr(4)));
  recorder.StopRecording();
  recorder.RecordMessage(Message(MSG_SCREEN_UPDATE));  // after the stop: not recorded
  // Saving runs in the background. WaitForSaves must come before the target directory is
  // inspected.
  recorder.WaitForSaves();

  const auto saved = Files(target.path());
  ASSERT_EQ(saved.size(), 1u);
  // After a successful save the temporary file is gone, not left beside the copy.
  EXPECT_FALSE(fs::exists(temp_file));
  const Bytes file = ReadFileBytes(saved[0]);
  RecordFileReader reader(file);
  RecordEntry entry;
  std::vector<int32_t> types;
  double last_elapsed = 0;
  while (reader.Next(entry) == RecordFileReader::Step::kEntry) {
    types.push_back(entry.Type());
    EXPECT_GE(entry.elapsed, last_elapsed);
    last_elapsed = entry.elapsed;
  }
  EXPECT_TRUE(reader.error().empty()) << reader.error();
  EXPECT_EQ(types, (std::vector<int32_t>{MSG_SCREEN_FORMAT, MSG_SCREEN_UPDATE, MSG_CURSOR_POSITION,
                                         MSG_CURSOR_SHAPE, MSG_SESSION_HALTED, MSG_SESSION_RESUMED,
                                         MSG_SCREEN_UPDATE}));
  EXPECT_EQ(entry.message, update);
}

// The name is "Session", the session id, the start time with dots between its time fields, and the
// .qsc extension.
TEST_F(RecorderTest, AutomaticNameHoldsSessionAndStartTime) {
  EXPECT_EQ(AutomaticRecordName(12345, {2024, 3, 4, 7, 9, 5, 1, 0}),
            "Session 12345 2024-03-07 09.05.01.qsc");
  Recorder recorder(ui, texts, Options(target.path().string() + "\\"));
  recorder.SetSessionId(54321);
  ASSERT_TRUE(recorder.StartRecording());
  recorder.StopRecording();
  recorder.WaitForSaves();
  const auto saved = Files(target.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].filename().string().substr(0, 14), "Session 54321 ");
  EXPECT_EQ(saved[0].extension(), ".qsc");
}

// The extension is added only when the last path part has no dot. A dot in a directory name, as in
// recs.old or x.y, does not count.
TEST_F(RecorderTest, SaveDialogNamesGetTheExtensionOnlyWithoutADot) {
  const std::pair<std::string, std::string> names[] = {
      {"C:\\recs\\monday", "C:\\recs\\monday.qsc"},
      {"C:\\recs.old\\monday", "C:\\recs.old\\monday.qsc"},
      {"C:\\recs\\monday.rec", "C:\\recs\\monday.rec"},
      {"/tmp/x.y/name", "/tmp/x.y/name.qsc"},
  };
  for (const auto& [chosen, used] : names) EXPECT_EQ(WithRecordExtension(chosen), used);

  // The missing directory makes the copy fail. That shows one error box and opens the dialog
  // again, and the second name is saved with .qsc added.
  const fs::path unwritable = target.path() / "missing" / "first";
  ui.ScriptSaveNames({unwritable.string(), (target.path() / "second").string()});
  Recorder recorder(ui, texts, Options());
  ASSERT_TRUE(recorder.StartRecording());
  recorder.StopRecording();
  recorder.WaitForSaves();
  ASSERT_EQ(ui.SaveDialogs().size(), 2u);  // asked again after the failed copy
  EXPECT_EQ(ui.SaveDialogs()[0], "Save record as|Quillscope-Files|*.qsc");
  ASSERT_EQ(Boxes(ui).size(), 1u);
  EXPECT_EQ(Boxes(ui)[0].rfind("File could not be saved: ", 0), 0u) << Boxes(ui)[0];
  EXPECT_NE(Boxes(ui)[0].find("|Quillscope 1.70|16"), std::string::npos);
  EXPECT_TRUE(fs::exists(target.path() / "second.qsc"));
  EXPECT_TRUE(Files(temp.path()).empty());
}

TEST_F(RecorderTest, CancelledDialogLeavesTheTemporaryFile) {
  Recorder recorder(ui, texts, Options());
  ASSERT_TRUE(recorder.StartRecording());
  recorder.RecordMessage(Message(MSG_CURSOR_SHAPE));
  recorder.StopRecording();
  recorder.WaitForSaves();
  EXPECT_EQ(Files(temp.path()).size(), 1u);
  EXPECT_TRUE(Files(target.path()).empty());
}

// Each save is awaited before the next recording, yet the count still stops at MAX_SAVE_THREADS.
// The extra save is refused with a box and keeps its temporary file.
TEST_F(RecorderTest, SeventeenthSaveIsRefusedAndKeepsItsFile) {
  Recorder recorder(ui, texts, Options(target.path().string()));
  for (int i = 0; i < MAX_SAVE_THREADS + 1; ++i) {
    ASSERT_TRUE(recorder.StartRecording());
    recorder.RecordMessage(Message(MSG_CURSOR_POSITION));
    recorder.StopRecording();
    recorder.WaitForSaves();
  }
  EXPECT_EQ(recorder.saves_started(), MAX_SAVE_THREADS);
  ASSERT_EQ(Boxes(ui).size(), 1u);
  EXPECT_EQ(Boxes(ui)[0], "Too many save threads|Quillscope 1.70|0");
  EXPECT_TRUE(fs::exists(recorder.TemporaryPath()));
}

#ifndef _WIN32
// Files of this process cannot grow past `bytes` while it lives (writes fail with EFBIG, as
// they would on a full disk).
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored, so a write past the limit fails with EFBIG instead of ending the process.
  // Only the soft limit is lowered. If setrlimit fails, applied_ stays false and Lift does
  // nothing.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    applied_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { Lift(); }
  // The old limit goes back before the old handler, so no write can raise SIGXFSZ once default
  // handling returns. A second call does nothing.
  void Lift() {
    if (!applied_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
    applied_ = false;
  }
  bool applied() const { return applied_; }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
  bool applied_ = false;
};
#endif

TEST_F(RecorderTest, FailedWriteIsToldAndKeepsTheTemporaryFileUpToTheFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a per-process file size limit";
#else
  // Each entry here is 28 + 8 + 1000 = 1036 bytes, so 100 entries (103600 bytes) cannot fit in
  // 65536. 63 whole entries take 65268 bytes, and the 64th is cut after 268.
  constexpr rlim_t kLimit = 64 * 1024;
  Recorder recorder(ui, texts, Options(target.path().string()));
  ASSERT_TRUE(recorder.StartRecording());
  // The limit is set after StartRecording, so the temporary file is created without it.
  FileSizeLimit limit(kLimit);
  ASSERT_TRUE(limit.applied());
  for (int i = 0; i < 100; ++i) recorder.RecordMessage(Message(MSG_SCREEN_UPDATE, 1000));
  EXPECT_EQ(recorder.write_error(), EFBIG);
  recorder.StopRecording();
  limit.Lift();
  recorder.WaitForSaves();

  ASSERT_EQ(Boxes(ui), (std::vector<std::string>{"File could not be saved: " +
                                                 std::to_string(EFBIG) + "|Quillscope 1.70|16"}));
  EXPECT_TRUE(Files(target.path()).empty());
  const fs::path kept = recorder.TemporaryPath();
  ASSERT_TRUE(fs::exists(kept));
  // The kept file is exactly the limit: the partial write of the 64th entry stays in it.
  EXPECT_EQ(fs::file_size(kept), kLimit);
  // Whole entries up to the failure, then one cut entry; nothing written after it.
  const Bytes file = ReadFileBytes(kept);
  RecordFileReader reader(file);
  RecordEntry entry;
  while (reader.Next(entry) == RecordFileReader::Step::kEntry) {
  }
  EXPECT_EQ(reader.entries_read(), static_cast<int>(kLimit / (28 + 1008)));
  EXPECT_NE(reader.error().find("reaches past the end"), std::string::npos) << reader.error();

  // The next recording starts clean and is saved.
  ASSERT_TRUE(recorder.StartRecording());
  recorder.RecordMessage(Message(MSG_SCREEN_FORMAT));
  recorder.StopRecording();
  recorder.WaitForSaves();
  EXPECT_EQ(recorder.write_error(), 0);
  EXPECT_EQ(Files(target.path()).size(), 1u);
#endif
}

// A missing temporary directory makes StartRecording fail. Later RecordMessage and StopRecording
// calls then start no save and show no box.
TEST_F(RecorderTest, UncreatableTemporaryFileDisablesRecordingSilently) {
  RecorderOptions options = Options();
  options.temp_directory = (temp.path() / "missing").string();
  Recorder recorder(ui, texts, options);
  EXPECT_FALSE(recorder.StartRecording());
  recorder.RecordMessage(Message(MSG_SCREEN_UPDATE));
  recorder.StopRecording();
  EXPECT_EQ(recorder.saves_started(), 0);
  EXPECT_TRUE(Boxes(ui).empty());
}

}  // namespace
}  // namespace qs
