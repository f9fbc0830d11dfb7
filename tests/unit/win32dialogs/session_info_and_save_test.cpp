/*
 * Runs the session-information dialog, the system's save dialog and WinUi's message box each on a
 * thread of its own, and answers them from the test thread. AnswerSessionInfo fills in the note
 * and presses one button, then returns what Run gives. The save test types a full path into the
 * file-name field, and the message test checks the caption, the text, the topmost style and the
 * translated answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/ui/dialog_layouts.h"
#include "dialog_driver.h"
#include "platform/win32/ui/save_file_dialog.h"
#include "platform/win32/ui/session_info_dialog.h"
#include "platform/win32/ui/win_ui.h"

namespace qs {
namespace {

// In order: caption, prompt, OK and Cancel texts. The dialog is found by the caption, and the
// prompt and Cancel texts are checked on its controls.
const UiPort::SessionInfoTexts kInfoTexts{"Sitzungsinformation", "Bitte eine Information",
                                          "OK", "Abbrechen"};

std::optional<std::string> AnswerSessionInfo(const char* note, int button) {
  auto asked = test::RunOnDialogThread(
      [] { return SessionInfoDialog(kInfoTexts, nullptr).Run(nullptr); });
  HWND dialog = test::WaitForDialog("Sitzungsinformation");
  EXPECT_NE(dialog, nullptr);
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(dialog, SESSION_INFO_PROMPT_LABEL)), "Bitte eine Information");
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(dialog, SESSION_INFO_CANCEL_BUTTON)), "Abbrechen");
  SetDlgItemTextA(dialog, SESSION_INFO_EDIT, note);
  test::Click(dialog, button);
  return asked.get();
}

TEST(SessionInfoDialog, OkGivesTheNoteAndCancelGivesNothing) {
  EXPECT_EQ(AnswerSessionInfo("Drucker im 2. Stock", SESSION_INFO_OK_BUTTON),
            "Drucker im 2. Stock");
  EXPECT_EQ(AnswerSessionInfo("verworfen", SESSION_INFO_CANCEL_BUTTON), std::nullopt);
}

// The file-name field of the system's save dialog (edit or combo box, by system version).
HWND FileNameField(HWND dialog) {
  // The combo box ID is tried first; the edit ID is the fallback when the dialog has no combo box.
  constexpr int kFileNameCombo = 0x47C;
  constexpr int kFileNameEdit = 0x480;
  HWND combo = GetDlgItem(dialog, kFileNameCombo);
  return combo != nullptr ? combo : GetDlgItem(dialog, kFileNameEdit);
}

TEST(SaveFileDialog, AsksFromAnyThreadWithTheTitleAndGivesTheChosenPath) {
  // A full path in the temporary directory; the dialog must return it unchanged.
  const std::string path =
      (std::filesystem::temp_directory_path() / "qs_dialogs_saved.qsc").string();
  auto asked = test::RunOnDialogThread(
      [] { return AskSaveFileName("Save recording as", "Quillscope-Files", "*.qsc"); });
  HWND dialog = test::WaitForDialog("Save recording as");
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(FileNameField(dialog), nullptr);
  SetWindowTextA(FileNameField(dialog), path.c_str());
  test::Click(dialog, IDOK);
  EXPECT_EQ(asked.get(), path);

  auto cancelled = test::RunOnDialogThread(
      [] { return AskSaveFileName("Save recording as", "Quillscope-Files", "*.qsc"); });
  dialog = test::WaitForDialog("Save recording as");
  ASSERT_NE(dialog, nullptr);
  // Cancel gives no path at all, not an empty one.
  test::Click(dialog, IDCANCEL);
  EXPECT_EQ(cancelled.get(), std::nullopt);
}

// Message boxes carry the caller's caption and style: a system-modal box stays on top, and the
// answer is the button pressed.
TEST(WinUiMessages, ShowMessagePassesCaptionStyleAndAnswer) {
  const LocalizedTexts texts(1033, "Quillscope");
  WinUiParams params;
  // Default settings are enough, because ShowMessage receives its caption directly.
  params.settings = [] { return Settings(); };
  WinUi ui(texts, std::move(params));
  auto answer = test::RunOnDialogThread([&] {
    return ui.ShowMessage("Connection could not be established.", "Quillscope Box 1.70",
                          MB_STYLE_SYSTEM_MODAL | MB_STYLE_ICON_EXCLAMATION | MB_YESNO);
  });
  HWND box = test::WaitForDialog("Quillscope Box 1.70");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::MessageBoxText(box), "Connection could not be established.");
  // The system-modal style shows as a topmost window.
  EXPECT_NE(GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  test::Click(box, IDNO);
  // The No button's IDNO comes back as WinUi's own MB_ANSWER_NO.
  EXPECT_EQ(answer.get(), MB_ANSWER_NO);
}

}  // namespace
}  // namespace qs
