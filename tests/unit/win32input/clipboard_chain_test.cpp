// Clipboard text through the system's clipboard viewer chain: the customer bar and the viewer
// window learn of each change, offer new text to the peer (once, below 65,000 bytes, not the
// text the peer just sent), put the peer's text on the clipboard unchanged, and keep the chain
// whole for the windows after them while they are in it and after they left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/base/window.h"
#include "platform/win32/input/win_clipboard.h"
#include "platform/win32/ui/clipboard_viewer.h"
#include "platform/win32/ui/customer_bar.h"
#include "platform/win32/ui/viewer_frame.h"
#include "tests/support/role_window_parts.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Another program's window in the chain, before ours: counts the changes passed on to it.
class ChainWatcher : public Window {
 public:
  ChainWatcher() {
    WindowParams params;
    params.class_name = L"Quillscope.ChainWatcher";
    params.style = WS_POPUP;
    Create(params);
    viewer_.Join(hwnd());
    changes = 0;  // joining notifies at once
  }
  int changes = 0;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (viewer_.Handle(message, wparam, lparam, [this] { ++changes; })) return 0;
    return DefaultHandling(message, wparam, lparam);
  }

 private:
  ClipboardViewer viewer_;
};

// The texts of the clipboard messages sent since the last call.
Lines TakeSentTexts(testing::RecordingPeerSender& link, int32_t type) {
  Lines texts;
  for (const auto& sent : link.Take()) {
    PeerMessageView message(sent.bytes);
    std::string_view text;
    if (PeerMessageView::FromWire(sent.bytes, message) && message.Type() == type &&
        ReadClipboardText(message, text)) {
      texts.emplace_back(text);
    }
  }
  return texts;
}

// Pumps the thread's messages until `condition` holds.
template <typename Condition>
bool PumpUntil(Condition condition) {
  return test::WaitUntil([&] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    return condition();
  });
}

TEST(ClipboardChain, TheCustomerBarOffersNewTextOnceAndKeepsTheChainWhole) {
  WinClipboard system;
  ASSERT_TRUE(system.WriteClipboardText("on the clipboard before"));
  ChainWatcher watcher;
  test::CustomerSideParts parts(true, &system);
  // The capture loop's offer, at each of its screen steps.
  const auto offered = [&] {
    parts.clipboard.OfferCustomerChange();
    return TakeSentTexts(parts.link, MSG_CLIPBOARD_TO_SUPPORT);
  };
  {
    CustomerBar bar(parts.commands, parts.texts, CustomerBarOptions{});
    ASSERT_TRUE(bar.Open());
    EXPECT_EQ(offered(), (Lines{"on the clipboard before"}));  // joining notified

    ASSERT_TRUE(system.WriteClipboardText("copied"));
    EXPECT_EQ(offered(), (Lines{"copied"}));
    EXPECT_EQ(watcher.changes, 1);  // passed on
    ASSERT_TRUE(system.WriteClipboardText("copied"));
    EXPECT_EQ(offered(), Lines{});  // the same text again
    ASSERT_TRUE(system.WriteClipboardText(std::string(CLIPBOARD_TEXT_LIMIT, 'x')));
    EXPECT_EQ(offered(), Lines{});
    ASSERT_TRUE(system.WriteClipboardText(std::string(CLIPBOARD_TEXT_LIMIT - 1, 'x')));
    EXPECT_EQ(offered(), (Lines{std::string(CLIPBOARD_TEXT_LIMIT - 1, 'x')}));

    // The support side's text lands on the clipboard and does not come back.
    parts.clipboard.AcceptPeerClipboardText("from the support side");
    EXPECT_EQ(system.ReadClipboardText(), "from the support side");
    EXPECT_EQ(offered(), Lines{});
    EXPECT_EQ(watcher.changes, 5);
  }
  ASSERT_TRUE(system.WriteClipboardText("after the bar"));
  EXPECT_EQ(watcher.changes, 6);  // the chain is whole without the bar
  EXPECT_EQ(offered(), Lines{});
}

TEST(ClipboardChain, TheViewerSendsTheSupportUsersNewTextAtOnce) {
  WinClipboard system;
  ASSERT_TRUE(system.WriteClipboardText("support's before"));
  ChainWatcher watcher;
  test::SupportSideParts parts(&system);
  {
    ViewerFrame frame(parts.screen, parts.commands, parts.texts, ViewerFrameOptions{});
    ASSERT_TRUE(frame.Open());
    EXPECT_EQ(TakeSentTexts(parts.link, MSG_CLIPBOARD_TO_CUSTOMER), (Lines{"support's before"}));

    ASSERT_TRUE(system.WriteClipboardText("support copy"));
    EXPECT_EQ(TakeSentTexts(parts.link, MSG_CLIPBOARD_TO_CUSTOMER), (Lines{"support copy"}));
    ASSERT_TRUE(system.WriteClipboardText("support copy"));
    parts.clipboard.AcceptPeerClipboardText("from the customer");
    EXPECT_EQ(system.ReadClipboardText(), "from the customer");
    EXPECT_EQ(TakeSentTexts(parts.link, MSG_CLIPBOARD_TO_CUSTOMER), Lines{});
    EXPECT_EQ(watcher.changes, 3);
    // The frame closed by its user: the chain is repaired as its window goes.
    PostMessageW(frame.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return frame.hwnd() == nullptr; }));
  }
  ASSERT_TRUE(system.WriteClipboardText("after the viewer"));
  EXPECT_EQ(watcher.changes, 4);
  EXPECT_EQ(TakeSentTexts(parts.link, MSG_CLIPBOARD_TO_CUSTOMER), Lines{});
}

TEST(ClipboardChain, TextOfEachLanguagesCodePageArrivesUnchanged) {
  WinClipboard system;
  test::CustomerSideParts parts(true, &system);
  const Lines texts = {
      "Copy and paste",
      "Gr\xFC\xDF"
      "e, \xC4pfel und \xD6l",  // German (1252)
      "\xC7"
      "a co\xFB"
      "te tr\xE8s cher, \x9C"
      "uvre \xE0 l'\xE9t\xE9",  // French (1252)
      "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB9 ja\xBC\xF1 \xA3\xF3"
      "d\xBC \x8C\x8F",                          // Polish (1250)
      "Perch\xE9 cos\xEC, citt\xE0 e virt\xF9",  // Italian (1252)
      "Co\xF6rdinatie, ge\xEFnd en \x80 5",      // Dutch (1252)
  };
  for (const std::string& text : texts) {
    parts.clipboard.AcceptPeerClipboardText(text);
    EXPECT_EQ(system.ReadClipboardText(), text);
  }
}

}  // namespace
}  // namespace qs
