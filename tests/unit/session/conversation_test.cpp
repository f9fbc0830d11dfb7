// Two clients in one process, each with its own run state, keys, packet layer, dispatcher and
// conversation, joined by the in-memory link. The role functions below keep only the steps of
// the run loop that the conversation needs.
#include "core/session/conversation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/session/dispatcher.h"
#include "core/session/packet_layer.h"
#include "tests/support/fakes/fake_dispatch_ports.h"
#include "tests/support/memory_link.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;
using Types = std::vector<int32_t>;

// Passes messages on to the packet layer and keeps the types of the channel-0 ones.
class TypeTap : public PeerSender {
 public:
  explicit TypeTap(PeerSender& next) : next_(next) {}
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      PeerMessageView m("");
      if (channel == 0 && PeerMessageView::FromWire(bytes, m)) types_.push_back(m.Type());
    }
    return next_.SendPeerMessage(channel, bytes);
  }
  Types SentTypes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }
  size_t CountSent(int32_t type) {
    const Types types = SentTypes();
    return static_cast<size_t>(std::count(types.begin(), types.end(), type));
  }

 private:
  PeerSender& next_;
  std::mutex mutex_;
  Types types_;
};

DispatchTimings FastDispatch() {
  DispatchTimings t;
  t.view_rect_delay = 1ms;
  t.wait_slice = 5ms;
  return t;
}

ConversationTimings FastConversation() {
  ConversationTimings t;
  t.halt_keepalive = 5ms;
  t.resume_delay = 20ms;
  t.support_swap_poll = 1ms;
  t.customer_swap_poll = 1ms;
  t.wait_slice = 5ms;
  return t;
}

struct Client {
  Client() { cipher.SetSessionKey("session key 16 b"); }

  // Joins the packet stream as participant `own`, talking to `peer` over `transport`.
  void Join(int32_t own, int32_t peer, PacketTransport& transport) {
    layer.SetOwnParticipant(own);
    layer.OpenPeer(peer);
    layer.InitPacketLayer(
        [this](int channel, const char* bytes, size_t length) {
          dispatcher.OnPeerData(channel, bytes, length);
        },
        transport);
  }

  RunState run;
  SessionCipher cipher;
  KeyExchange keys{cipher};
  PacketLayer layer{cipher, run};
  TypeTap tap{layer};
  testing::FakePorts ports;
  PeerMessageSender sender{tap, run};
  PeerDispatcher dispatcher{run, sender, keys, ports.All(), FastDispatch()};
  PeerConversation conversation{run, sender, keys, [this] { return layer.FlushSendWindow(); },
                                FastConversation()};
  std::atomic<bool> user_quits{false};  // the user closes the role's window
  std::atomic<int> screen_formats_sent{0};
  std::atomic<bool> started{false};  // customer: capture runs; support: viewer painted

  void CaptureLoop() {
    ScreenFormat format;
    format.ScreenWidth = 800;
    format.ScreenHeight = 600;
    if (conversation.AnnounceScreenFormat(format)) ++screen_formats_sent;
    started = true;
    bool restart_sent = false;
    while (!conversation.CaptureShouldEnd()) {
      if (run.gHalted) {
        conversation.RunHalt();
      } else if (run.gRestartSameRole && !restart_sent) {
        conversation.SendRestartRequestOnce(restart_sent);
      } else {
        conversation.SendSwapRequestIfAsked();
        std::this_thread::sleep_for(1ms);
      }
    }
    conversation.FinishCapture();
  }

  RoleOutcome CustomerRole() {
    run.gHalted = false;
    if (!conversation.AwaitPeerStart()) return ROLE_END_QUIT;
    std::thread capture([this] { CaptureLoop(); });
    while (!run.gLeaveRole && !run.SessionGone() && !user_quits.exchange(false)) {
      std::this_thread::sleep_for(1ms);
    }
    run.gLeaveRole = true;
    capture.join();
    const RoleOutcome outcome = run.gSwitchRequested ? ROLE_END_SWITCH : ROLE_END_QUIT;
    started = false;
    run.gLeaveRole = run.gSwitchRequested = run.gSwitchInProgress = false;
    return outcome;
  }

  RoleOutcome SupportRole() {
    run.FormatReceivedEvent.Reset();
    run.ViewerReadyEvent.Reset();
    if (conversation.StartSupportSession()) {
      run.ViewerReadyEvent.Set();  // the viewer's first paint
      started = true;
    }
    while (!run.gLeaveRole && !run.gSwitchRequested && !run.SessionGone() &&
           !user_quits.exchange(false)) {
      std::this_thread::sleep_for(1ms);
    }
    const RoleOutcome outcome = conversation.EndSupportRole();
    started = false;
    run.gSwitchInProgress = run.gLeaveRole = run.gSwitchRequested = false;
    return outcome;
  }

  // The run loop's role loop; returns the roles run, in order.
  std::vector<Role> RunRoles(Role first) {
    std::vector<Role> history;
    Role role = first;
    for (int i = 0; i < 8; ++i) {
      history.push_back(role);
      run.gRole = role;
      const RoleOutcome outcome = role == ROLE_CUSTOMER ? CustomerRole() : SupportRole();
      if (outcome == ROLE_END_QUIT) break;
      if (run.gRestartSameRole.exchange(false)) continue;
      role = role == ROLE_CUSTOMER ? ROLE_SUPPORT : ROLE_CUSTOMER;
    }
    return history;
  }
};

// A (participant 0) and B (participant 1) over the in-memory link. The stream starts clean (the
// first packet from a peer is taken whatever its sequence). A test may then let the link drop,
// duplicate, reorder, delay and split batches; nothing resends by time alone, so a message is
// recovered by the traffic after it, which a live session always has (screen data, pointer and
// alive messages) and which a heartbeat on an unused channel stands in for here.
class ConversationTest : public ::testing::Test {
 protected:
  ConversationTest() {
    a.Join(0, 1, link.EndA());
    b.Join(1, 0, link.EndB());
  }
  ~ConversationTest() override {
    heartbeat_stop_ = true;
    if (heartbeat_.joinable()) heartbeat_.join();
    a.layer.StopPacketLayer(false);
    b.layer.StopPacketLayer(false);
    link.Shutdown();
  }

  void MakeLinkFaulty() {
    test::LinkFaults faults;
    faults.latency = 200us;
    faults.drop = 0.05;
    faults.duplicate = 0.1;
    faults.reorder = 0.1;
    faults.corrupt = 0.02;
    faults.split_reads = true;
    link.SetFaults(faults);
    heartbeat_ = std::thread([this] {
      while (!heartbeat_stop_) {
        a.layer.SendPeerMessage(kHeartbeatChannel, "h");
        b.layer.SendPeerMessage(kHeartbeatChannel, "h");
        std::this_thread::sleep_for(5ms);
      }
    });
  }

  // Runs both role loops, A starting as customer and B as support, while `script` plays the
  // users; returns the role histories.
  std::pair<std::vector<Role>, std::vector<Role>> Run(const std::function<void()>& script) {
    std::vector<Role> history_a, history_b;
    std::atomic<int> ended{0};
    std::thread run_a([&] {
      history_a = a.RunRoles(ROLE_CUSTOMER);
      ++ended;
    });
    std::thread run_b([&] {
      history_b = b.RunRoles(ROLE_SUPPORT);
      ++ended;
    });
    script();
    if (!WaitUntil([&] { return ended == 2; })) {
      ADD_FAILURE() << "the session did not end";
      a.run.EndSession(0, "test failed");
      b.run.EndSession(0, "test failed");
    }
    run_a.join();
    run_b.join();
    return {history_a, history_b};
  }

  static bool BothStarted(Client& customer, Client& support) {
    return WaitUntil([&] {
      return customer.started && support.started && customer.run.gRole == ROLE_CUSTOMER &&
             support.run.gRole == ROLE_SUPPORT;
    });
  }

  static constexpr int kHeartbeatChannel = 100;  // not a peer message: ignored on arrival
  Client a, b;
  test::MemoryLink link{a.layer, b.layer};
  std::atomic<bool> heartbeat_stop_{false};
  std::thread heartbeat_;
};

TEST_F(ConversationTest, SessionStartsWithOneKeyExchangeAndTheSupportSideEndsIt) {
  auto [roles_a, roles_b] = Run([&] {
    ASSERT_TRUE(BothStarted(a, b));
    b.user_quits = true;
  });
  EXPECT_EQ(roles_a, std::vector<Role>{ROLE_CUSTOMER});
  EXPECT_EQ(roles_b, std::vector<Role>{ROLE_SUPPORT});
  EXPECT_EQ(b.tap.SentTypes(), (Types{MSG_SUPPORT_READY, MSG_PEER_SECRET, MSG_SESSION_CLOSE}));
  // The customer ends without a closing message of its own.
  EXPECT_EQ(a.tap.SentTypes(), (Types{MSG_SCREEN_FORMAT}));
  EXPECT_TRUE(a.run.gPeerSecretDone && b.run.gPeerSecretDone);
  EXPECT_TRUE(a.run.gPeerEnded && a.run.gShuttingDown);
  EXPECT_EQ(a.keys.PeerSecret().size(), PEER_SECRET_LENGTH);
  if (a.keys.KeyPairSelfTest()) {  // an untested offer may garble the unused secret
    EXPECT_EQ(a.keys.PeerSecret(), b.keys.PeerSecret());
  }
  const auto viewer = b.ports.TakeActions();
  for (const char* step : {"SetRemoteFormat(800x600)", "OpenViewerImage", "SendViewRect"}) {
    EXPECT_NE(std::find(viewer.begin(), viewer.end(), step), viewer.end()) << step;
  }
}

TEST_F(ConversationTest, TheCustomerEndsTheSession) {
  auto [roles_a, roles_b] = Run([&] {
    ASSERT_TRUE(BothStarted(a, b));
    MakeLinkFaulty();
    a.user_quits = true;
  });
  EXPECT_EQ(roles_a, std::vector<Role>{ROLE_CUSTOMER});
  EXPECT_EQ(roles_b, std::vector<Role>{ROLE_SUPPORT});
  EXPECT_EQ(a.tap.CountSent(MSG_CUSTOMER_END), 1u);
  EXPECT_EQ(b.tap.CountSent(MSG_SESSION_CLOSE), 0u);
  EXPECT_TRUE(b.run.gPeerEnded && b.run.gShuttingDown);
}

TEST_F(ConversationTest, SwapStartedByBothUsersAtOnceSwapsOnce) {
  auto [roles_a, roles_b] = Run([&] {
    ASSERT_TRUE(BothStarted(a, b));
    MakeLinkFaulty();
    a.run.gSwitchViewRequested = true;
    b.run.gSwitchRequested = true;
    ASSERT_TRUE(BothStarted(b, a));
    std::this_thread::sleep_for(50ms);  // room for a second swap, if one were coming
    a.user_quits = true;
  });
  EXPECT_EQ(roles_a, (std::vector<Role>{ROLE_CUSTOMER, ROLE_SUPPORT}));
  EXPECT_EQ(roles_b, (std::vector<Role>{ROLE_SUPPORT, ROLE_CUSTOMER}));
  EXPECT_EQ(b.tap.CountSent(MSG_SWAP_COMMIT), 1u);
  // After the swap the new customer's format carries no offer and gets no answer.
  EXPECT_EQ(b.tap.CountSent(MSG_SCREEN_FORMAT), 1u);
  EXPECT_EQ(b.tap.CountSent(MSG_PEER_SECRET) + a.tap.CountSent(MSG_PEER_SECRET), 1u);
  EXPECT_EQ(a.tap.CountSent(MSG_SESSION_CLOSE), 1u);
}

// The customer's swap request crosses the support side's MSG_SWAP_BEGIN: the support side still
// waits for MSG_SWAP_READY before it commits, so that answer cannot arrive after the commit and
// end the support side's next role as well. A is played by the test here.
TEST_F(ConversationTest, CrossingSwapRequestDoesNotStandInForTheCustomersAnswer) {
  a.run.gRole = ROLE_CUSTOMER;
  std::vector<Role> roles_b;
  std::thread run_b([&] { roles_b = b.RunRoles(ROLE_SUPPORT); });
  ASSERT_TRUE(a.conversation.AwaitPeerStart());
  ASSERT_TRUE(a.conversation.AnnounceScreenFormat(ScreenFormat{}));
  ASSERT_TRUE(WaitUntil([&] { return b.started.load(); }));

  b.run.gSwitchRequested = true;  // the support user swaps
  ASSERT_TRUE(WaitUntil([&] { return a.run.gSwitchInProgress.load(); }));  // SWAP_BEGIN arrived
  a.sender.SendBare(MSG_SWAP_REQUEST);  // sent before the customer saw the begin
  a.layer.FlushSendWindow();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(b.tap.CountSent(MSG_SWAP_COMMIT), 0u);

  a.sender.SendReserved(MSG_SWAP_READY);
  ASSERT_TRUE(WaitUntil([&] { return a.run.gLeaveRole.load(); }));  // SWAP_COMMIT arrived
  ASSERT_TRUE(WaitUntil([&] { return b.run.gRole == ROLE_CUSTOMER; }));
  std::this_thread::sleep_for(30ms);
  b.run.EndSession(0, "test over");
  run_b.join();
  EXPECT_EQ(roles_b, (std::vector<Role>{ROLE_SUPPORT, ROLE_CUSTOMER}));
  EXPECT_EQ(b.tap.CountSent(MSG_SWAP_COMMIT), 1u);
}

TEST_F(ConversationTest, RestartRunsTheSameRolesAgainWithoutANewKeyExchange) {
  auto [roles_a, roles_b] = Run([&] {
    ASSERT_TRUE(BothStarted(a, b));
    MakeLinkFaulty();
    a.run.gRestartSameRole = true;  // the customer's screen resolution changed
    ASSERT_TRUE(WaitUntil([&] { return a.screen_formats_sent == 2; }));
    ASSERT_TRUE(BothStarted(a, b));
    b.user_quits = true;
  });
  EXPECT_EQ(roles_a, (std::vector<Role>{ROLE_CUSTOMER, ROLE_CUSTOMER}));
  EXPECT_EQ(roles_b, (std::vector<Role>{ROLE_SUPPORT, ROLE_SUPPORT}));
  EXPECT_EQ(a.tap.CountSent(MSG_RESTART_REQUEST), 1u);
  EXPECT_EQ(b.tap.CountSent(MSG_PEER_SECRET), 1u);
}

TEST_F(ConversationTest, HaltStopsInputUntilTheSessionResumes) {
  Run([&] {
    ASSERT_TRUE(BothStarted(a, b));
    MakeLinkFaulty();
    std::vector<std::string> seen;
    auto saw = [&](const std::string& line) {
      for (std::string& l : a.ports.Take()) seen.push_back(std::move(l));
      return std::find(seen.begin(), seen.end(), line) != seen.end();
    };
    Bytes input, marker;
    BuildInputEvent(input, std::string(INPUT_EVENT_SIZE, 'k'));
    BuildClipboardText(marker, MSG_CLIPBOARD_TO_CUSTOMER, "after the input");

    a.run.gHalted = true;  // the customer's user presses Halt
    ASSERT_TRUE(WaitUntil([&] { return b.run.gHalted.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return a.tap.CountSent(MSG_QUICK_KEEPALIVE) >= 2; }));
    b.sender.SendToCustomer(input);
    b.sender.SendToPeer(marker);
    ASSERT_TRUE(WaitUntil([&] { return saw("Clipboard(after the input)"); }));
    EXPECT_FALSE(saw("Inject(28)"));

    a.run.gHalted = false;
    ASSERT_TRUE(WaitUntil([&] { return !b.run.gHalted; }));
    b.sender.SendToCustomer(input);
    EXPECT_TRUE(WaitUntil([&] { return saw("Inject(28)"); }));
    b.user_quits = true;
  });
  const Types sent = a.tap.SentTypes();
  const auto halted = std::find(sent.begin(), sent.end(), MSG_SESSION_HALTED);
  const auto resumed = std::find(sent.begin(), sent.end(), MSG_SESSION_RESUMED);
  ASSERT_NE(halted, sent.end());
  ASSERT_NE(resumed, sent.end());
  // Between the two only keep-alives travel.
  EXPECT_TRUE(std::all_of(halted + 1, resumed, [](int32_t t) { return t == MSG_QUICK_KEEPALIVE; }));
  const auto statuses = b.ports.TakeActions();
  const auto inactive = std::find(statuses.begin(), statuses.end(), "ShowStatus(13,attention)");
  const auto active = std::find(statuses.begin(), statuses.end(), "ShowStatus(43)");
  EXPECT_TRUE(inactive < active && active != statuses.end());
}

}  // namespace
}  // namespace qs
