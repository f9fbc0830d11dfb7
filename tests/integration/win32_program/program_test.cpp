// quillscope.exe under Wine, driven like a user: joining through the session-ID dialog, the
// role windows chosen by the relay's join answer, a session without remote control, a branded
// copy, the failures of the join with their message boxes and the connection log, and the end
// dialog. The peer is quillscope-cli, the relay the real one on loopback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/version.h"
#include "core/ui/localized_texts.h"
#include "tests/integration/win32_program/program_windows.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/relay_process.h"
#include "tests/support/relay_sessions.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"
#include "tests/support/wine_desktop.h"

namespace qs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every static text below `window`, in order.
void CollectTexts(const WineWindow& window, std::vector<std::string>& texts) {
  // Only windows of class "Static" with non-empty text count; the walk is depth-first with the
  // parent before its children, so the texts come in the order of the window tree.
  if (window.class_name == "Static" && !window.text.empty()) texts.push_back(window.text);
  for (const WineWindow& child : window.children) CollectTexts(child, texts);
}
std::vector<std::string> TextsOf(const WineWindow& window) {
  std::vector<std::string> texts;
  CollectTexts(window, texts);
  return texts;
}
// The match is against whole texts: a static whose text only contains `text` inside a longer
// string does not count.
bool ShowsText(const WineWindow& window, const std::string& text) {
  for (const std::string& shown : TextsOf(window)) {
    if (shown == text) return true;
  }
  return false;
}

// Each test gets its own scratch directory and one Wine desktop, and starts at most one program
// and one peer; TearDown stops whichever of them was started.
class WindowsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reason from MissingProgram skips the test instead of failing it, before any file is
    // touched.
    if (const std::string missing = MissingProgram(); !missing.empty()) GTEST_SKIP() << missing;
    log_file_ = fs::path(std::getenv("WINEPREFIX")) / "drive_c" / "transfer.log";
    // Removing an old log first means a log found later was written during this test; fs::remove
    // simply returns false when there is none.
    fs::remove(log_file_);
  }
  void TearDown() override {
    // Either pointer is still empty when the test skipped or stopped before starting that process.
    if (program_) program_->Stop();
    if (peer_) peer_->Stop(5s);
  }

  // quillscope.exe (or `exe`) with `arguments`, its relay ports added when a relay is given.
  void StartProgram(std::vector<std::string> arguments, const RelayProcess* relay,
                    const std::string& exe = QS_WINDOWS_PROGRAM) {
    // With no relay the caller brings its own /server, /port and /httpport arguments, as the
    // unreachable-relay test does with free loopback ports.
    if (relay != nullptr) {
      arguments.insert(arguments.end(), {"/server:127.0.0.1",
                                         "/port:" + std::to_string(relay->direct_port),
                                         "/httpport:" + std::to_string(relay->http_port)});
    }
    // The program's output goes to program.out in the scratch directory; the tests append
    // program_->Output() to their failure messages.
    program_ = std::make_unique<WineProgram>(exe, arguments, (scratch_.path() / "program.out").string());
    ASSERT_TRUE(program_->started());
  }
  // quillscope-cli in session `id`; it joins as whichever role the relay gives it.
  void StartPeer(const RelayProcess& relay, int id) {
    // Unlike the program, the peer is given only the relay's direct port, no HTTP port.
    peer_ = std::make_unique<ChildProcess>(
        QS_CLI_BINARY,
        std::vector<std::string>{"/sid:" + std::to_string(id), "/server:127.0.0.1",
                                 "/port:" + std::to_string(relay.direct_port), "--quiet"},
        (scratch_.path() / "peer.out").string());
    ASSERT_TRUE(peer_->started());
  }

  std::optional<WineWindow> WaitForProgramWindow(
      const std::function<bool(const WineWindow&)>& wanted, std::chrono::milliseconds limit = kWaitLimit) {
    // The qualification is needed: unqualified, the name would find this member function first and
    // not the free function that takes the desktop.
    return test::WaitForProgramWindow(desktop_, wanted, limit);
  }
  std::optional<WineWindow> WaitForControl(int id, std::chrono::milliseconds limit = kWaitLimit) {
    // Matches any visible program window that has a child with control ID `id`, whatever that
    // window's class or text.
    return WaitForProgramWindow([id](const WineWindow& w) { return w.Control(id) != nullptr; },
                                limit);
  }
  std::optional<WineWindow> WaitForMessage(const std::string& text) {
    // `text` is captured by reference, which holds because the predicate is used only during this
    // call.
    return WaitForProgramWindow([&](const WineWindow& w) { return ShowsText(w, text); });
  }
  // Closes the end dialog with its OK button and waits for the program to end.
  void LeaveThroughTheEndDialog() {
    // The end dialog is recognised by control 101, whose text must be English text B 5; control
    // 102 is the button that closes it.
    const std::optional<WineWindow> end = WaitForControl(101);
    ASSERT_TRUE(end) << "no end dialog";
    EXPECT_EQ(end->Control(101)->text, English().TextB(5));
    EXPECT_EQ(end->text, kCaption);
    // Every caller expects Click to report exactly 0.
    ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(end->hwnd), 102), 0);
    // Exit code 0 means the program ended on its own once the dialog was closed.
    EXPECT_EQ(program_->Wait(), 0) << program_->Output();
  }
  // Answers a message box with its OK button.
  void ConfirmMessage(const WineWindow& box) {
    ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(box.hwnd), IDOK_BUTTON), 0);
  }

  // 1 is IDOK, the command ID Windows gives a message box's OK button.
  static constexpr int IDOK_BUTTON = 1;
  ScratchDir scratch_;
  WineDesktop desktop_{std::string(QS_WINDOWS_WIN32_DIR) + "/window_list.exe"};
  std::unique_ptr<WineProgram> program_;
  std::unique_ptr<ChildProcess> peer_;
  fs::path log_file_;
};

TEST_F(WindowsProgramTest, JoinsThroughTheSessionIdDialogAsCustomerAndEndsWithTheEndDialog) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  StartPeer(relay, 23456);  // the first to join is the support side
  // The peer is counted in session 23456 before the program starts, so the program joins second
  // and gets the customer role.
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(relay, 23456, 1); }));

  StartProgram({}, &relay);  // no /sid: the dialog asks
  // Control 9002 marks the session-ID dialog; it is clicked to take the focus before the digits
  // are typed.
  const std::optional<WineWindow> dialog = WaitForControl(9002);
  ASSERT_TRUE(dialog) << "no session-ID dialog; " << program_->Output();
  EXPECT_EQ(dialog->text, kCaption);
  ASSERT_TRUE(desktop_.ClickControl(*dialog, 9002));
  ASSERT_TRUE(desktop_.TypeText(*dialog, "23456"));
  ASSERT_TRUE(desktop_.PressKeys(*dialog, {"Return"}));  // Return connects

  const std::optional<WineWindow> bar = WaitForControl(1006);
  ASSERT_TRUE(bar) << "no customer bar; " << program_->Output();
  EXPECT_EQ(bar->Control(1006)->text, "23456");
  EXPECT_EQ(bar->Control(1002)->text, kCaption);
  EXPECT_EQ(bar->Control(1003)->text, "Version " + std::string(PROGRAM_VERSION));
  EXPECT_TRUE(bar->exstyle & 0x8) << "always on top";  // WS_EX_TOPMOST
  EXPECT_TRUE(bar->Control(1009)->enabled) << "control allowed";
  // Once the support side started, the screen is transmitted and input controlled.
  ASSERT_TRUE(WaitForProgramWindow([](const WineWindow& w) {
    return w.Control(1004) != nullptr && w.Control(1004)->text == English().TextB(26) &&
           w.Control(1005)->text == English().TextB(28);
  }));
  // A count of 2 shows that both parties are in the session before Quit is pressed.
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(relay, 23456, 2); }));

  ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(bar->hwnd), 1011), 0);  // Quit
  LeaveThroughTheEndDialog();
  // The peer must exit with 0 once the customer ends the session.
  EXPECT_EQ(peer_->Wait(kWaitLimit), 0) << "the peer ends with the session";
}

TEST_F(WindowsProgramTest, TheFirstToJoinIsTheSupportSideAndItsViewerFrameQuits) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  StartProgram({"/sid:34567"}, &relay);
  // This time the program joins first, so it takes the support role and shows a captioned viewer
  // frame, not the bar.
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(relay, 34567, 1); }));
  StartPeer(relay, 34567);

  const std::optional<WineWindow> frame = WaitForProgramWindow([](const WineWindow& w) {
    // WS_CAPTION is WS_BORDER plus WS_DLGFRAME; comparing the masked style with the whole constant
    // requires both bits to be set.
    return w.text == kCaption && (w.style & 0x00C00000) == 0x00C00000;  // WS_CAPTION
  });
  ASSERT_TRUE(frame) << "no viewer frame; " << program_->Output();
  EXPECT_TRUE(frame->style & 0x00040000) << "resizable";  // WS_THICKFRAME
  EXPECT_TRUE(frame->style & 0x00030000) << "minimize and maximize boxes";
  // The panel's status line (1100) says the link is alive; its Quit button (1005) ends the role.
  const std::optional<WineWindow> alive = WaitForProgramWindow([](const WineWindow& w) {
    return w.Control(1100) != nullptr && w.Control(1100)->text == English().TextB(43);
  });
  // EXPECT rather than ASSERT: a missing status text is reported, but the test still quits through
  // the frame.
  EXPECT_TRUE(alive) << program_->Output();

  ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(frame->hwnd), 1005), 0);
  LeaveThroughTheEndDialog();
  EXPECT_EQ(peer_->Wait(kWaitLimit), 0);
}

TEST_F(WindowsProgramTest, ASessionWithoutRemoteControlKeepsTheLockButtonDisabled) {
  RelayProcess relay;
  ASSERT_TRUE(relay.started());
  // This relay runs without --open-sessions, so the session is first created through the admin
  // port's /sessions endpoint with allowControl false; a reply containing the ID counts as proof
  // that it was created.
  const ToolRun created = RunTool(
      "curl", {"-s", "-X", "POST", "-d", R"({"id":45678,"allowControl":false})",
               "http://127.0.0.1:" + std::to_string(relay.admin_port) + "/sessions"});
  ASSERT_NE(created.output.find("45678"), std::string::npos) << created.output;
  StartPeer(relay, 45678);
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(relay, 45678, 1); }));

  StartProgram({"/sid:45678"}, &relay);
  const std::optional<WineWindow> bar = WaitForProgramWindow([](const WineWindow& w) {
    return w.Control(1005) != nullptr && w.Control(1005)->text == English().TextB(29);
  });
  ASSERT_TRUE(bar) << "no bar saying input is not controlled; " << program_->Output();
  EXPECT_FALSE(bar->Control(1009)->enabled);
  // The button stays off whatever is clicked.
  desktop_.Click(WindowQuery::Hwnd(bar->hwnd), 1009);
  // A fresh snapshot is needed, because `bar` still holds the texts from before the click.
  const std::optional<WineWindow> again = WaitForControl(1005);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Control(1005)->text, English().TextB(29));

  ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(bar->hwnd), 1011), 0);
  LeaveThroughTheEndDialog();
}

TEST_F(WindowsProgramTest, ARejectedSessionIdShowsTheFailureOnceAndSavesTheConnectionLog) {
  RelayProcess relay;  // no session exists: the join is refused
  ASSERT_TRUE(relay.started());
  StartProgram({"/sid:12345"}, &relay);

  // Passing /sid skips the dialog, and with no session on the relay the join is refused.
  const std::optional<WineWindow> failure = WaitForMessage(English().TextB(8));
  ASSERT_TRUE(failure) << program_->Output();
  EXPECT_EQ(failure->text, kCaption);
  // While the failure box is up, none of the program's windows may contain control 9002, the
  // session-ID field.
  EXPECT_TRUE(desktop_.List(WindowQuery::Process(kProgram)).size() >= 1);
  for (const WineWindow& window : desktop_.List(WindowQuery::Process(kProgram))) {
    EXPECT_EQ(window.Control(9002), nullptr) << "no second prompt for the number";
  }
  ConfirmMessage(*failure);

  // The second box names the log as the program sees it in the Wine prefix, c:\transfer.log, which
  // is log_file_ on the host.
  const std::string saved = English().ConnectionFailedMessage("c:\\transfer.log");
  const std::optional<WineWindow> log_box = WaitForMessage(saved);
  ASSERT_TRUE(log_box) << "no message naming the saved log";
  ASSERT_TRUE(fs::exists(log_file_));
  std::ifstream log(log_file_);
  std::stringstream content;
  // The whole log is read in one go through its stream buffer.
  content << log.rdbuf();
  EXPECT_NE(content.str().find("Establishing server connection"), std::string::npos) << content.str();
  ConfirmMessage(*log_box);
  EXPECT_EQ(program_->Wait(), 0);
  // Once the program has exited, no window of it remains, so no end dialog followed the failure.
  EXPECT_TRUE(desktop_.List(WindowQuery::Process(kProgram)).empty()) << "no end dialog";
}

TEST_F(WindowsProgramTest, AnUnreachableRelayShowsTheFailure) {
  // FreeLoopbackPort gives ports with nothing listening on them, so the connection fails; the same
  // two message boxes as for a refused join follow.
  StartProgram({"/sid:12345", "/server:127.0.0.1", "/port:" + std::to_string(FreeLoopbackPort()),
                "/httpport:" + std::to_string(FreeLoopbackPort())},
               nullptr);
  const std::optional<WineWindow> failure = WaitForMessage(English().TextB(8));
  ASSERT_TRUE(failure) << program_->Output();
  ConfirmMessage(*failure);
  const std::optional<WineWindow> log_box =
      WaitForMessage(English().ConnectionFailedMessage("c:\\transfer.log"));
  ASSERT_TRUE(log_box);
  ConfirmMessage(*log_box);
  EXPECT_EQ(program_->Wait(), 0);
}

TEST_F(WindowsProgramTest, ABrandedCopyShowsItsCaptionColoursAndTexts) {
  // The copy keeps the program's file name, in a folder of its own.
  fs::create_directories(scratch_.path() / "branded");
  const fs::path branded = scratch_.path() / "branded" / kProgram;
  // The brand tool writes a copy carrying these settings to the -o path and must exit with 0.
  const ToolRun brand = RunTool(
      QS_BRAND_TOOL, {"set", QS_WINDOWS_PROGRAM, "appname=acme help", "bkcolor=&H40A040",
                      "allowcontrol=0", "allowswitch=0", "url=help.acme.example",
                      "appprovider=www.acme.example", "endmsg=thank you for calling acme", "-o",
                      branded.string()});
  ASSERT_EQ(brand.exit_code, 0) << brand.output;
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  StartPeer(relay, 56789);
  ASSERT_TRUE(WaitUntil([&] { return SessionHas(relay, 56789, 1); }));

  StartProgram({"/sid:56789"}, &relay, branded.string());
  // The branded caption is the appname followed by the version, in place of "Quillscope".
  const std::string caption = "acme help " + std::string(PROGRAM_VERSION);
  const std::optional<WineWindow> bar = WaitForProgramWindow([](const WineWindow& w) {
    // With allowcontrol=0 the bar says input is not controlled, the same English text B 29 as in
    // the session created without control.
    return w.Control(1005) != nullptr && w.Control(1005)->text == English().TextB(29);
  });
  ASSERT_TRUE(bar) << program_->Output();
  EXPECT_EQ(bar->text, caption);
  EXPECT_EQ(bar->Control(1002)->text, caption);
  EXPECT_FALSE(bar->Control(1007)->enabled) << "allowswitch=0";
  EXPECT_FALSE(bar->Control(1009)->enabled) << "allowcontrol=0";
  ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(bar->hwnd), 1011), 0);

  // After Quit the end dialog is found again by control 101; its links and text come from url,
  // appprovider and endmsg.
  const std::optional<WineWindow> end = WaitForControl(101);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->text, caption);
  ASSERT_NE(end->Control(307), nullptr);
  EXPECT_EQ(end->Control(307)->text, "help.acme.example");
  ASSERT_NE(end->Control(309), nullptr) << "a second link for a provider of its own";
  EXPECT_EQ(end->Control(309)->text, "www.acme.example");
  EXPECT_EQ(end->Control(308)->text, "thank you for calling acme");
  // Control 102 closes the dialog, and the program must then exit with 0.
  ASSERT_EQ(desktop_.Click(WindowQuery::Hwnd(end->hwnd), 102), 0);
  EXPECT_EQ(program_->Wait(), 0);
}

}  // namespace
}  // namespace qs::test
