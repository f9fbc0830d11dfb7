// Clipboard text in both directions: offers only of new text below the limit, no echo of the
// peer's text, and the commands that reach it.
#include "core/input/clipboard_share.h"

#include <gtest/gtest.h>

#include "core/input/customer_commands.h"
#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/fakes/fake_input.h"

namespace qs {
namespace {

// Members are initialised in the order they are declared. The run state and the recording link
// therefore exist before the sender, and the sender and the fake clipboard exist before the share
// that takes references to them.
struct ClipboardFixture {
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender{link, run};
  test::FakeClipboard clipboard;
  ClipboardShare share{run, sender, clipboard};

  // The texts sent, with the direction.
  std::vector<std::string> Sent() {
    // Each message the link recorded is taken away, so a second call returns only the messages
    // sent since the first.
    std::vector<std::string> out;
    for (const auto& s : link.Take()) {
      PeerMessageView message(s.bytes);
      std::string_view text;
      // A message that does not parse, or that carries no clipboard text, becomes "?" instead of
      // being dropped, so it shows up as a mismatch in the expected list.
      if (!PeerMessageView::FromWire(s.bytes, message) || !ReadClipboardText(message, text)) {
        out.push_back("?");
        continue;
      }
      // The direction comes from the message type, which lets a test tell the customer's offers
      // apart from the support side's offers.
      out.push_back((message.Type() == MSG_CLIPBOARD_TO_SUPPORT ? "to support: " : "to customer: ") +
                    std::string(text));
    }
    return out;
  }
};

TEST(ClipboardShare, CustomerOffersNewTextOnceAfterTheChangeNotification) {
  ClipboardFixture f;
  f.clipboard.SetText("hello");
  EXPECT_FALSE(f.share.OfferCustomerChange()) << "no change notification yet";
  f.share.NoteLocalChange();
  EXPECT_TRUE(f.share.OfferCustomerChange());
  f.share.NoteLocalChange();  // the same text copied again
  // The text is unchanged from what was last sent, so the offer declines and nothing is sent
  // again.
  EXPECT_FALSE(f.share.OfferCustomerChange());
  EXPECT_EQ(f.Sent(), std::vector<std::string>{"to support: hello"});
  // The offer made before any notification did not read the clipboard at all. Only the two offers
  // that followed a change notification read it.
  EXPECT_EQ(f.clipboard.Reads(), 2);
}

TEST(ClipboardShare, TextFromThePeerIsWrittenAndNotSentBack) {
  ClipboardFixture f;
  f.share.AcceptPeerClipboardText("from peer");
  EXPECT_EQ(f.clipboard.Text(), "from peer");
  f.share.NoteLocalChange();  // writing it raised the notification
  // The clipboard now holds the peer's text, which is also the last text, so neither side offers
  // it back to the peer.
  EXPECT_FALSE(f.share.OfferCustomerChange());
  EXPECT_FALSE(f.share.OfferSupportChange());
  EXPECT_TRUE(f.Sent().empty());

  f.clipboard.RefuseWrites(true);  // kept as the last text even when it could not be written
  f.share.AcceptPeerClipboardText("second");
  // The last text follows what the peer sent even though the write was refused, while the
  // clipboard keeps its old contents.
  EXPECT_EQ(f.share.LastText(), "second");
  EXPECT_EQ(f.clipboard.Text(), "from peer");
}

TEST(ClipboardShare, SizeLimitEmptyStartAndSupportSideRules) {
  ClipboardFixture f;
  EXPECT_FALSE(f.share.OfferSupportChange()) << "empty at start equals the empty last text";
  // Text exactly at the limit is refused, and text one character shorter is accepted, so only text
  // below the limit is offered.
  f.clipboard.SetText(std::string(CLIPBOARD_TEXT_LIMIT, 'x'));
  EXPECT_FALSE(f.share.OfferSupportChange());
  f.clipboard.SetText(std::string(CLIPBOARD_TEXT_LIMIT - 1, 'x'));
  EXPECT_TRUE(f.share.OfferSupportChange());
  EXPECT_EQ(f.Sent().size(), 1u);

  f.clipboard.SetText("during playback");
  f.run.gPlaybackMode = true;
  // While a playback or a quick session is active, the support side offers nothing, even though
  // the text is new.
  EXPECT_FALSE(f.share.OfferSupportChange());
  f.run.gPlaybackMode = false;
  f.run.gQuickActive = true;
  EXPECT_FALSE(f.share.OfferSupportChange());
  // The earlier call to Sent() already drained the one offer, so this checks only that the two
  // refused offers sent nothing.
  EXPECT_TRUE(f.Sent().empty());
}

TEST(CustomerCommands, EachCommandIsItsRunStateChange) {
  ClipboardFixture f;
  // The last argument allows view switching, and the instance below that gets false turns
  // SwitchView into a no-op.
  CustomerCommands commands(f.run, f.share, true);
  f.run.gControlEnabled = true;
  commands.ToggleControl();
  EXPECT_FALSE(f.run.gControlEnabled);
  commands.ToggleHalt();
  EXPECT_TRUE(f.run.gHalted);
  commands.SwitchView();
  EXPECT_TRUE(f.run.gSwitchViewRequested);
  // Equal sizes mean the change was to something other than the size, so no restart is requested.
  // The next call changes the width and does request one.
  commands.DisplayChanged({1024, 768}, {1024, 768});  // a colour-depth change only
  EXPECT_FALSE(f.run.gRestartSameRole);
  commands.DisplayChanged({1280, 768}, {1024, 768});
  EXPECT_TRUE(f.run.gRestartSameRole);
  commands.Quit();
  EXPECT_TRUE(f.run.gLeaveRole);

  RunState run;
  CustomerCommands no_switch(run, f.share, false);
  no_switch.SwitchView();
  EXPECT_FALSE(run.gSwitchViewRequested);
}

}  // namespace
}  // namespace qs
