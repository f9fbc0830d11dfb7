/*
 * Shows WinUi's end dialog on a thread of its own and drives it from the test thread. RunEndDialog
 * feeds the URL and provider through the settings callback, reads the dialog's texts and links,
 * clicks a link if asked and then OK, and collects every address passed to open_address. The tests
 * check when the provider link appears and which URLs are opened.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/ui/dialog_layouts.h"
#include "dialog_driver.h"
#include "platform/win32/ui/win_ui.h"

namespace qs {
namespace {

// Set as the dialog's caption through the settings, and used by WaitForDialog to find it, so both
// uses must match.
constexpr const char* kCaption = "Quillscope Dialogs 1.70";

// Runs the end dialog with `url` and `provider`, clicks `link` (0: none) and OK, and gives the
// addresses opened and whether link 309 was there.
struct EndRun {
  std::vector<std::string> opened;
  bool provider_link = false;
  std::string url_link_text;
};

EndRun RunEndDialog(const std::string& url, const std::string& provider, int link) {
  const LocalizedTexts texts(1033, "Quillscope");
  // open_address runs on the dialog thread, so the vector is guarded while the test thread may
  // also hold run.
  std::mutex lock;
  EndRun run;
  WinUiParams params;
  params.settings = [&] {
    Settings settings;
    settings.Caption = kCaption;
    settings.Url = url;
    settings.AppProvider = provider;
    settings.EndMessage = "Thank you";
    return settings;
  };
  params.open_address = [&](const std::string& address) {
    std::lock_guard<std::mutex> hold(lock);
    run.opened.push_back(address);
  };
  WinUi ui(texts, params);
  auto shown = test::RunOnDialogThread([&] { ui.ShowEndDialog(); });
  HWND dialog = test::WaitForDialog(kCaption);
  EXPECT_NE(dialog, nullptr);
  // Returning here leaves `shown` to be destroyed, which closes the open dialog and waits for its
  // thread.
  if (dialog == nullptr) return run;
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(dialog, END_TITLE)), "The session has been terminated.");
  EXPECT_EQ(WindowTextAnsi(GetDlgItem(dialog, END_MESSAGE)), "Thank you");
  EXPECT_NE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // Absent link means GetDlgItem gives null.
  run.provider_link = GetDlgItem(dialog, END_PROVIDER_LINK) != nullptr;
  run.url_link_text = WindowTextAnsi(GetDlgItem(dialog, END_URL_LINK));
  if (link != 0) test::Click(dialog, link);
  test::Click(dialog, END_OK);  // handled after the link's click
  // Blocks until ShowEndDialog returns, so the window is destroyed before IsWindow checks it.
  shown.get();
  EXPECT_FALSE(IsWindow(dialog));
  return run;
}

TEST(EndDialog, ProviderLinkOnlyWhenItDiffersBeyondLetterCase) {
  // The URL and the provider differ only in letter case, so no provider link is shown.
  EXPECT_FALSE(RunEndDialog("www.Example.com", "WWW.EXAMPLE.COM", 0).provider_link);
  EXPECT_TRUE(RunEndDialog("www.example.com", "Example Support", 0).provider_link);
}

TEST(EndDialog, UrlLinkOpensExactlyThePlainHttpAddress) {
  const EndRun run = RunEndDialog("www.example.com/help", "Example Support", END_URL_LINK);
  EXPECT_EQ(run.url_link_text, "www.example.com/help");
  EXPECT_EQ(run.opened, std::vector<std::string>{"http://www.example.com/help"});
}

TEST(EndDialog, UrlWithItsOwnSchemeOrAQuoteOpensNothing) {
  // One URL brings its own scheme and the other has a quote followed by more text; neither is
  // opened.
  for (const char* url : {"file:///c:/windows/notepad.exe", "www.example.com\" calc"}) {
    EXPECT_TRUE(RunEndDialog(url, "Example Support", END_URL_LINK).opened.empty()) << url;
  }
}

}  // namespace
}  // namespace qs
