/*
 * Checks StatusWindow, which shows a captionless, topmost status window on a thread it owns, and
 * ProxyLoginDialog, run modally on a dialog thread. ShowStatus reuses an open window, changing
 * only its text and whether Cancel shows, which depends on an event being passed. Cancel signals
 * that event and closes the window, after which the next ShowStatus opens a new one. The proxy
 * tests fill in the user and password fields and check the joined answer, the refusal of an empty
 * user, and the empty result on cancel.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/base/event.h"
#include "core/ui/dialog_layouts.h"
#include "dialog_driver.h"
#include "platform/win32/ui/proxy_login_dialog.h"
#include "platform/win32/ui/status_window.h"

namespace qs {
namespace {

using test::Click;
using test::WaitUntilGone;

std::string StatusText(HWND window) { return WindowTextAnsi(GetDlgItem(window, STATUS_TEXT)); }
// Whether Cancel is visible shows whether the last ShowStatus passed an event.
bool CancelShown(HWND window) { return IsWindowVisible(GetDlgItem(window, STATUS_CANCEL)) != 0; }

TEST(StatusWindow, ShowsTextOnItsOwnThreadAndOffersCancelOnlyWithAnEvent) {
  const LocalizedTexts texts(1033, "Quillscope");
  StatusWindow status(texts, nullptr);
  status.ShowStatus("Connecting to session ...", nullptr);
  HWND window = status.window();
  ASSERT_NE(window, nullptr);
  // The window belongs to another thread, so ShowStatus returns while the window keeps handling
  // its own messages.
  EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  EXPECT_EQ(StatusText(window), "Connecting to session ...");
  EXPECT_FALSE(CancelShown(window));
  EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_NE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  Event cancel;
  status.ShowStatus("Connection lost. Trying again ...", &cancel);
  EXPECT_EQ(status.window(), window);  // the same window, only a new text
  EXPECT_EQ(StatusText(window), "Connection lost. Trying again ...");
  EXPECT_TRUE(CancelShown(window));
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(window, STATUS_CANCEL)), "Cancel");

  // Passing null again hides the Cancel button on the same window.
  status.ShowStatus("Retrieving clients ...", nullptr);
  EXPECT_FALSE(CancelShown(window));

  status.HideStatus();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(status.window(), nullptr);
  status.HideStatus();  // nothing left to hide
}

TEST(StatusWindow, CancelSignalsTheEventAndClosesTheWindow) {
  const LocalizedTexts texts(1033, "Quillscope");
  StatusWindow status(texts, nullptr);
  Event cancel;
  status.ShowStatus("Connection lost. Trying again ...", &cancel);
  HWND window = status.window();
  Click(window, STATUS_CANCEL);
  // Returns true once the Cancel click has signalled the event, waiting at most a minute.
  EXPECT_TRUE(cancel.WaitFor(std::chrono::minutes(1)));
  EXPECT_TRUE(WaitUntilGone(window));

  // A later status comes in a new window.
  status.ShowStatus("Connecting to session ...", nullptr);
  ASSERT_NE(status.window(), nullptr);
  // The previous window closed itself on Cancel, so this status must open a new, visible window.
  EXPECT_TRUE(IsWindowVisible(status.window()));
  EXPECT_EQ(StatusText(status.window()), "Connecting to session ...");
  status.HideStatus();
}

class ProxyLoginTest : public ::testing::Test {
 protected:
  static HWND WaitForLogin() { return test::WaitForDialog(std::string(PROXY_LOGIN_CAPTION)); }
  static void Type(HWND dialog, int id, const char* text) {
    SetWindowTextA(GetDlgItem(dialog, id), text);
  }
};

// Colons are removed from each part, which are then joined by one colon: "do:main:user" becomes
// "domainuser" and "se:cret:" becomes "secret", giving "domainuser:secret".
TEST_F(ProxyLoginTest, LoginJoinsUserAndPasswordWithoutTheirColons) {
  auto login = test::RunOnDialogThread([] { return ProxyLoginDialog("Proxy server").Run(nullptr); });
  HWND dialog = WaitForLogin();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(dialog, PROXY_REALM_LABEL)),
            "Der Server hat ein Passwort angefordert f\xFCr: \r\nProxy server");
  // The password field masks its input.
  EXPECT_NE(GetWindowLongA(GetDlgItem(dialog, PROXY_PASSWORD_EDIT), GWL_STYLE) & ES_PASSWORD, 0);
  Type(dialog, PROXY_USER_EDIT, "do:main:user");
  Type(dialog, PROXY_PASSWORD_EDIT, "se:cret:");
  Click(dialog, PROXY_LOGIN);
  EXPECT_EQ(login.get(), "domainuser:secret");
}

TEST_F(ProxyLoginTest, EmptyUserNameKeepsTheDialogAndCancelGivesNothing) {
  auto login = test::RunOnDialogThread([] { return ProxyLoginDialog("Proxy server").Run(nullptr); });
  HWND dialog = WaitForLogin();
  ASSERT_NE(dialog, nullptr);
  Type(dialog, PROXY_PASSWORD_EDIT, "secret");
  Click(dialog, PROXY_LOGIN);
  // An empty user name raises a box owned by the login dialog instead of closing it.
  HWND box = test::WaitForMessageBox(dialog);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::MessageBoxText(box), PROXY_LOGIN_NO_USER);
  EXPECT_EQ(WindowTextAnsi(box), PROXY_LOGIN_CAPTION);
  Click(box, IDOK);
  ASSERT_TRUE(WaitUntilGone(box));
  EXPECT_TRUE(IsWindow(dialog));
  Type(dialog, PROXY_USER_EDIT, "user");
  Click(dialog, PROXY_CANCEL);
  // Cancel gives an empty string, because Run returns a plain string.
  EXPECT_EQ(login.get(), "");
}

}  // namespace
}  // namespace qs
