// The window tools against a real Windows program under Wine: window_list.exe sees the gallery's
// "tools-sample" dialog with its controls, its actions and xdotool drive it, and closing it ends
// the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

const std::string kWindowList = std::string(QS_WINDOWS_WIN32_DIR) + "/window_list.exe";
const std::string kGallery = std::string(QS_WINDOWS_WIN32_DIR) + "/window_gallery.exe";
const WindowQuery kSample = WindowQuery::Title("Tools sample", "window_gallery.exe");

// Control ids in the sample dialog, looked up through WineWindow::Control; the OK button is
// checked separately under id 1.
enum SampleId : int { kEdit = 101, kApply = 102, kApplied = 103 };

// Each test starts the gallery entry named by Entry() and holds the sample dialog in window_;
// tests skip, rather than fail, when Wine or the Windows build is absent.
class WindowToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingWineDesktop(); !missing.empty()) {
      GTEST_SKIP() << "needs Wine (" << missing
                   << "): run inside the environment ./run test prepares";
    }
    if (!std::filesystem::exists(kWindowList) || !std::filesystem::exists(kGallery)) {
      GTEST_SKIP() << "no Windows build in " << QS_WINDOWS_WIN32_DIR << " (cmake --preset windows)";
    }
    // Entry() is virtual, so a subclass such as MessageSampleTest starts a different entry while
    // reusing the same setup and dialog wait.
    program_ = std::make_unique<WineProgram>(kGallery, std::vector<std::string>{Entry()},
                                             scratch_ / "gallery.log");
    ASSERT_TRUE(program_->started());
    window_ = desktop_.WaitForWindow(kSample);
    // On failure the program's output is printed, since a missing dialog usually means the entry
    // failed to start.
    ASSERT_TRUE(window_.has_value()) << program_->Output();
  }

  virtual std::string Entry() const { return "tools-sample"; }

  // The control's text once it equals `expected` (or its last text when it never did).
  std::string WaitForText(int control_id, const std::string& expected) {
    std::string text;
    // The lambda stores each text it sees, so a timeout still returns the last text and the
    // EXPECT_EQ message shows what the control held; windows[0] is the first listed match of
    // kSample.
    WaitUntil([&] {
      const std::vector<WineWindow> windows = desktop_.List(kSample);
      const WineWindow* control = windows.empty() ? nullptr : windows[0].Control(control_id);
      text = control != nullptr ? control->text : "<no control>";
      return text == expected;
    });
    return text;
  }

  // Members are destroyed in reverse order, so window_ and program_ go before desktop_ and
  // scratch_, whose directory holds the program's log.
  ScratchDir scratch_;
  WineDesktop desktop_{kWindowList};
  std::unique_ptr<WineProgram> program_;
  std::optional<WineWindow> window_;
};

TEST_F(WindowToolsTest, ListsTheDialogWithItsControls) {
  const WineWindow& dialog = *window_;
  // #32770 is the Windows dialog window class.
  EXPECT_EQ(dialog.class_name, "#32770");
  EXPECT_EQ(dialog.image, "window_gallery.exe");
  EXPECT_TRUE(dialog.enabled);
  EXPECT_EQ(dialog.owner, 0u);
  EXPECT_NE(dialog.style & 0x00C00000u, 0u) << "WS_CAPTION";
  EXPECT_FALSE(dialog.rect.empty());
  // The union keeps the outer width only if the client area lies horizontally within the window:
  // with rect 100..400 and client 104..396 the union stays 300 wide, but a client reaching 410
  // would make it 310.
  EXPECT_EQ(dialog.rect.Union(dialog.client).width(), dialog.rect.width()) << "client inside";

  struct Expected {
    int id;
    const char* class_name;
    const char* text;
  };
  // Id 1 is the dialog's OK button; the edit starts empty and the static starts as "Applied:".
  for (const Expected& expected :
       {Expected{kEdit, "Edit", ""}, Expected{kApply, "Button", "Apply"},
        Expected{kApplied, "Static", "Applied:"}, Expected{1, "Button", "OK"}}) {
    const WineWindow* control = dialog.Control(expected.id);
    ASSERT_NE(control, nullptr) << expected.id;
    EXPECT_EQ(control->class_name, expected.class_name);
    EXPECT_EQ(control->text, expected.text);
    EXPECT_TRUE(control->visible && control->enabled) << expected.id;
    EXPECT_EQ(control->pid, dialog.pid);
    // The same union check, in both directions, places each control inside the dialog's client
    // area.
    const ScreenRect inside = dialog.client.Union(control->rect);
    EXPECT_EQ(inside.width(), dialog.client.width()) << expected.id << " lies in the client area";
    EXPECT_EQ(inside.height(), dialog.client.height()) << expected.id;
  }
  // An unknown process matches nothing, and a query by the dialog's own hwnd matches exactly one
  // window.
  EXPECT_TRUE(desktop_.List(WindowQuery::Process("no_such_program.exe")).empty());
  EXPECT_EQ(desktop_.List(WindowQuery::Hwnd(dialog.hwnd)).size(), 1u);
  // `wait` prints what it found, as `list` does.
  const ToolRun wait =
      desktop_.WindowList({"wait", "--class", "#32770", "--title", "Tools sample"});
  EXPECT_EQ(wait.exit_code, 0);
  const auto waited = ParseWindowList(wait.output);
  ASSERT_TRUE(waited.has_value()) << wait.output;
  ASSERT_EQ(waited->size(), 1u);
  EXPECT_EQ(waited->front().hwnd, dialog.hwnd);
}

TEST_F(WindowToolsTest, SetTextAndClickReachTheDialog) {
  // Both ways of clicking: the parent's WM_COMMAND and the button's own BM_CLICK.
  for (const bool bm_click : {false, true}) {
    // Non-ASCII text checks that the characters survive SetText; the second round overwrites the
    // first, so each wait sees only the newest text.
    const std::string text = bm_click ? "zweite Runde" : "héllo wörld";
    ASSERT_EQ(desktop_.SetText(kSample, kEdit, text), 0);
    ASSERT_EQ(desktop_.Click(kSample, kApply, bm_click), 0);
    EXPECT_EQ(WaitForText(kApplied, "Applied: " + text), "Applied: " + text) << bm_click;
  }
  // Exit codes: 1 for a missing control or window and for a wait that times out after 50 ms, 2 for
  // an unknown command.
  EXPECT_EQ(desktop_.Click(kSample, 999), 1) << "no such control";
  EXPECT_EQ(desktop_.Click(WindowQuery::Title("No such window"), kApply), 1);
  EXPECT_EQ(desktop_.WindowList({"frobnicate"}).exit_code, 2);
  EXPECT_EQ(
      desktop_.WindowList({"wait", "--title", "No such window", "--timeout-ms", "50"}).exit_code,
      1);
}

TEST_F(WindowToolsTest, PostedKeysReachTheEditAndReturnEndsTheDialog) {
  // Posted key names give their unshifted characters, so Q and 7 produce "q7".
  for (const char* key : {"Q", "7"}) ASSERT_EQ(desktop_.Key(kSample, kEdit, key), 0);
  EXPECT_EQ(WaitForText(kEdit, "q7"), "q7");
  // Return ends the dialog, which makes the program exit with 0.
  ASSERT_EQ(desktop_.Key(kSample, kEdit, "RETURN"), 0);
  EXPECT_EQ(program_->Wait(), 0);
}

TEST_F(WindowToolsTest, XdotoolTypingAndClicksReachTheDialog) {
  // xdotool sends real input, so the edit is clicked first to give it focus before typing.
  ASSERT_TRUE(desktop_.ClickControl(*window_, kEdit));
  ASSERT_TRUE(desktop_.TypeText(*window_, "typed 42 é"));
  EXPECT_EQ(WaitForText(kEdit, "typed 42 é"), "typed 42 é");
  ASSERT_TRUE(desktop_.ClickControl(*window_, kApply));
  EXPECT_EQ(WaitForText(kApplied, "Applied: typed 42 é"), "Applied: typed 42 é");
  // Return presses the default button, OK.
  ASSERT_TRUE(desktop_.ClickControl(*window_, kEdit));
  ASSERT_TRUE(desktop_.PressKeys(*window_, {"Return"}));
  EXPECT_EQ(program_->Wait(), 0);
}

TEST_F(WindowToolsTest, CloseEndsTheProgram) {
  ASSERT_EQ(desktop_.Close(kSample), 0);
  EXPECT_EQ(program_->Wait(), 0);
  EXPECT_TRUE(desktop_.WaitUntilGone(kSample));
}

TEST_F(WindowToolsTest, ScreenshotCropsTheWindow) {
  const std::string png = scratch_ / "sample.png";
  ASSERT_TRUE(desktop_.Screenshot(window_->rect, png));
  const std::string bytes = ReadFileBytes(png);
  // 24 bytes cover the 8-byte signature, the 4-byte chunk length, the IHDR tag, and the width and
  // height fields.
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  const auto word = [&](size_t at) {
    // Each byte is cast to unsigned char before shifting, so a byte of 0x80 or above is not
    // sign-extended; bytes 00 00 01 2C give 300.
    return (static_cast<unsigned char>(bytes[at]) << 24) |
           (static_cast<unsigned char>(bytes[at + 1]) << 16) |
           (static_cast<unsigned char>(bytes[at + 2]) << 8) |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  EXPECT_EQ(word(16), window_->rect.width());
  EXPECT_EQ(word(20), window_->rect.height());
}

// Same setup, but its entry also opens a message box owned by the sample dialog; SetUp still waits
// for the dialog itself.
class MessageSampleTest : public WindowToolsTest {
 protected:
  std::string Entry() const override { return "tools-sample-message"; }
};

TEST_F(MessageSampleTest, ListsTheOwnedMessageBoxAndClosingItEnablesTheDialog) {
  const WindowQuery message_query =
      WindowQuery::Title("Tools sample message", "window_gallery.exe");
  const std::optional<WineWindow> message = desktop_.WaitForWindow(message_query);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->owner, window_->hwnd);
  EXPECT_EQ(message->pid, window_->pid);
  bool shows_text = false;
  // The message text belongs to a child control of the box, not to the box's title.
  for (const WineWindow& child : message->children) {
    shows_text = shows_text || child.text == "A message over the sample.";
  }
  EXPECT_TRUE(shows_text);
  const std::vector<WineWindow> dialogs = desktop_.List(kSample);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].enabled) << "a message box disables its owner";

  ASSERT_EQ(desktop_.Close(message_query), 0);
  EXPECT_TRUE(desktop_.WaitUntilGone(message_query));
  // The owner is re-enabled asynchronously once the box closes, so the listing is polled.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<WineWindow> now = desktop_.List(kSample);
    return now.size() == 1 && now[0].enabled;
  }));
  // Closing only the message box leaves the program running.
  EXPECT_TRUE(program_->Running());
}

}  // namespace
}  // namespace qs::test

namespace qs::test {
namespace {

// The second party has a desktop of its own: its programs are listed, driven and photographed
// on its display, and are not seen from the first.
TEST(WinePartyTest, ThePeerPartyHasItsOwnDisplayAndPrefix) {
  // Peer() is dereferenced only after MissingWineParties reports nothing missing.
  if (const std::string missing = MissingWineParties(); !missing.empty()) GTEST_SKIP() << missing;
  const WineParty peer = *WineParty::Peer();
  ScratchDir scratch;
  WineDesktop peer_desktop(kWindowList, peer);
  WineDesktop main_desktop(kWindowList);
  WineProgram program(peer, kGallery, {"tools-sample"}, scratch / "gallery.log");
  ASSERT_TRUE(program.started());
  const std::optional<WineWindow> window = peer_desktop.WaitForWindow(kSample);
  ASSERT_TRUE(window) << program.Output();
  // The peer's window is absent from the main desktop's listing, which shows the two displays are
  // kept apart.
  EXPECT_TRUE(main_desktop.List(kSample).empty());

  const std::string shot = scratch / "peer.png";
  ASSERT_TRUE(peer_desktop.Screenshot(window->rect, shot));
  // ImageMagick's identify prints the PNG's size as WIDTHxHEIGHT, which must match the cropped
  // window.
  const ToolRun size = RunTool("identify", {"-format", "%wx%h", shot});
  EXPECT_EQ(size.output, std::to_string(window->rect.width()) + "x" +
                             std::to_string(window->rect.height()));
  ASSERT_EQ(peer_desktop.Close(WindowQuery::Hwnd(window->hwnd)), 0);
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
}  // namespace qs::test
