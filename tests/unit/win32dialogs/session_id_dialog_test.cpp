/*
 * Drives WinUi's session-ID dialog from the test thread while AskSessionId runs modally on a
 * thread of its own. The test types into the edit field, clicks buttons or posts keys, answers the
 * message boxes the dialog raises, and checks the returned ID. The fixture makes its own transfer
 * log the current one for the test's life and restores the previous log afterwards, so the SHIFT
 * test can see whether file logging was switched. MakeUi builds a WinUi whose settings carry the
 * caption the tests search for and the warning flag.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/diag/transfer_log.h"
#include "core/ui/dialog_layouts.h"
#include "dialog_driver.h"
#include "platform/win32/ui/rr_button.h"
#include "platform/win32/ui/win_ui.h"

namespace qs {
namespace {

using test::Click;
using test::MessageBoxText;
using test::RunOnDialogThread;
using test::WaitForDialog;
using test::WaitForMessageBox;
using test::WaitUntilGone;

constexpr const char* kCaption = "Quillscope Dialogs 1.70";

class SessionIdDialogTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: texts_, then log_, then previous_log_. So log_ exists
  // before its address is installed.
  SessionIdDialogTest()
      : log_((std::filesystem::temp_directory_path() / "qs_dialogs_test.log").string()),
        previous_log_(SetCurrentTransferLog(&log_)) {}
  ~SessionIdDialogTest() override { SetCurrentTransferLog(previous_log_); }

  WinUi MakeUi(bool warning) {
    WinUiParams params;
    // The flag is captured by value, so the settings callback does not refer back into MakeUi
    // after it returns.
    params.settings = [warning] {
      Settings settings;
      settings.Caption = kCaption;
      // A warning of 1 makes Connect ask a yes/no question before accepting, as
      // WarningNoKeepsTheDialogAndYesConnects shows.
      settings.Warning = warning ? 1 : 0;
      return settings;
    };
    return WinUi(texts_, std::move(params));
  }

  // Types `text` into the edit field of the dialog.
  static void Type(HWND dialog, const std::string& text) {
    // Sets the text directly rather than through keystrokes, so ES_NUMBER filtering does not
    // apply.
    SetWindowTextA(GetDlgItem(dialog, SESSION_ID_EDIT), text.c_str());
  }

  LocalizedTexts texts_{1033, "Quillscope"};
  TransferLog log_;
  TransferLog* previous_log_;
};

TEST_F(SessionIdDialogTest, ConnectAcceptsOnlyFiveDigitNumbers) {
  WinUi ui = MakeUi(false);
  auto asked = RunOnDialogThread([&] { return ui.AskSessionId(); });
  HWND dialog = WaitForDialog(kCaption);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindowLongA(GetDlgItem(dialog, SESSION_ID_EDIT), GWL_STYLE) & ES_NUMBER, ES_NUMBER);
  LOGFONTA edit_font{};
  GetObjectA(reinterpret_cast<HFONT>(SendDlgItemMessageA(dialog, SESSION_ID_EDIT, WM_GETFONT, 0, 0)),
             sizeof edit_font, &edit_font);
  EXPECT_EQ(edit_font.lfWeight, FW_BOLD);
  HWND connect = GetDlgItem(dialog, SESSION_ID_CONNECT);
  char button_class[16] = {};
  GetClassNameA(connect, button_class, sizeof button_class);
  EXPECT_STREQ(button_class, RRBUTTON_CLASS);
  EXPECT_EQ(WindowTextAnsi(connect), "Connect");
  EXPECT_EQ(SendMessageA(connect, RRB_GET_FACE_COLOUR, 0, 0), RGB(230, 210, 230));
  EXPECT_EQ(SendMessageA(connect, RRB_GET_TEXT_COLOUR, 0, 0), RGB(200, 0, 0));
  EXPECT_EQ(SendMessageA(connect, RRB_GET_CORNER_RADIUS, 0, 0), 10);

  // Refused: too short, too long, five characters with a leading zero (so length alone is not the
  // rule), and empty. Each one raises the invalid-ID box and leaves the dialog open.
  for (const char* refused : {"1234", "123456", "01234", ""}) {
    Type(dialog, refused);
    Click(dialog, SESSION_ID_CONNECT);
    HWND box = WaitForMessageBox(dialog);
    ASSERT_NE(box, nullptr) << refused;
    EXPECT_EQ(MessageBoxText(box), texts_.TextA(TEXT_SESSION_ID_INVALID)) << refused;
    EXPECT_EQ(WindowTextAnsi(box), kCaption);
    // The box must be gone before the next attempt, or WaitForMessageBox would find the old box
    // again.
    Click(box, IDOK);
    ASSERT_TRUE(WaitUntilGone(box));
    EXPECT_TRUE(IsWindow(dialog)) << refused;
  }
  Type(dialog, "12345");
  Click(dialog, SESSION_ID_CONNECT);
  EXPECT_EQ(asked.get(), 12345);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(SessionIdDialogTest, ReturnInTheEditFieldConnectsAndCancelGivesNothing) {
  WinUi ui = MakeUi(false);
  auto asked = RunOnDialogThread([&] { return ui.AskSessionId(); });
  HWND dialog = WaitForDialog(kCaption);
  ASSERT_NE(dialog, nullptr);
  Type(dialog, "54321");
  HWND edit = GetDlgItem(dialog, SESSION_ID_EDIT);
  // Return reaches the edit as posted key messages. The lParam values follow the keyboard message
  // layout, with repeat count 1, and the key-up value also sets the previous-state and transition
  // bits.
  PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageA(edit, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
  EXPECT_EQ(asked.get(), 54321);

  // The same WinUi shows a second dialog. Cancel gives no ID even though the field holds a valid
  // one.
  auto cancelled = RunOnDialogThread([&] { return ui.AskSessionId(); });
  dialog = WaitForDialog(kCaption);
  ASSERT_NE(dialog, nullptr);
  Type(dialog, "54321");
  Click(dialog, SESSION_ID_CANCEL);
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST_F(SessionIdDialogTest, WarningNoKeepsTheDialogAndYesConnects) {
  WinUi ui = MakeUi(true);
  auto asked = RunOnDialogThread([&] { return ui.AskSessionId(); });
  HWND dialog = WaitForDialog(kCaption);
  ASSERT_NE(dialog, nullptr);
  Type(dialog, "12345");
  Click(dialog, SESSION_ID_CONNECT);
  HWND question = WaitForMessageBox(dialog);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(MessageBoxText(question), texts_.TextA(TEXT_SHARE_WARNING));
  ASSERT_NE(GetDlgItem(question, IDYES), nullptr);
  ASSERT_NE(GetDlgItem(question, IDNO), nullptr);
  // No closes only the question. The field still holds "12345", so the second Connect needs no
  // retyping.
  Click(question, IDNO);
  ASSERT_TRUE(WaitUntilGone(question));
  EXPECT_TRUE(IsWindow(dialog));

  Click(dialog, SESSION_ID_CONNECT);
  question = WaitForMessageBox(dialog);
  ASSERT_NE(question, nullptr);
  Click(question, IDYES);
  EXPECT_EQ(asked.get(), 12345);
}

// Presses or releases SHIFT through the system's input, as a user would.
void PressShift(bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_SHIFT;
  // Gives the key's scan code, mapped from its virtual key, so the event looks like a real key
  // press.
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(VK_SHIFT, 0));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  // Goes through the system's input rather than a window message, so the system's key state shows
  // SHIFT held while the click is handled.
  SendInput(1, &input, sizeof input);
}

TEST_F(SessionIdDialogTest, ShiftAtConnectSendsTheTransferLogToAFileAndItsAbsenceStopsIt) {
  WinUi ui = MakeUi(false);
  for (const bool shift : {true, false}) {
    // Starts each pass from the opposite of the expected result, so each pass checks a change: off
    // before the SHIFT pass, on before the plain one.
    log_.SetLogToFile(!shift);
    auto asked = RunOnDialogThread([&] { return ui.AskSessionId(); });
    HWND dialog = WaitForDialog(kCaption);
    ASSERT_NE(dialog, nullptr);
    Type(dialog, "12345");
    if (shift) PressShift(true);
    Click(dialog, SESSION_ID_CONNECT);
    const auto id = asked.get();
    // Released only after the dialog has returned, so SHIFT stays down through the click's
    // handling.
    if (shift) PressShift(false);
    EXPECT_EQ(id, 12345);
    EXPECT_EQ(log_.LogToFile(), shift);
  }
}

}  // namespace
}  // namespace qs
