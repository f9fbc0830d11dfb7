// The client-to-client link in a real session: client A connects to a test acceptor that stands
// in for client B's listening side, and B's transport carries its stream on the connections the
// acceptor took. With an accepting peer the stream leaves the relay; a refusing peer is given up
// after the second round and the relay carries everything.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/diag/transfer_log.h"
#include "core/net/peer_link.h"
#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/stream_run.h"
#include "tests/support/peer_link_acceptor.h"

namespace qs::test {
namespace {

// B's side of the link: the connections the acceptor took, adopted into B's socket port and
// bound to B's completion queue. The first call waits for A to connect (unless told not to, so
// that B's link comes up only after its read stream started); later calls take any connection
// that came since.
class AcceptedPeerLink final : public PeerLinkPort {
 public:
  AcceptedPeerLink(PeerLinkAcceptor& acceptor, TestClient& client, bool first_call_waits = true)
      : acceptor_(acceptor), client_(client), waited_(!first_call_waits) {}

  bool IsPeerLinkUp() override {
    std::lock_guard<std::mutex> lock(lock_);
    const auto wait = waited_ ? std::chrono::milliseconds(0) : std::chrono::milliseconds(10000);
    waited_ = true;
    Take(send_, PEER_CHANNEL_RECEIVE, wait);  // A receives on what B sends
    Take(receive_, PEER_CHANNEL_SEND, wait);
    return send_ != INVALID_SOCKET_HANDLE && receive_ != INVALID_SOCKET_HANDLE;
  }
  SocketHandle PeerSendSocket() const override { return send_; }
  SocketHandle PeerReceiveSocket() const override { return receive_; }
  void ClosePeerSocket(int32_t channel, SocketHandle socket) override {
    std::atomic<SocketHandle>& current = channel == CHANNEL_SEND ? send_ : receive_;
    SocketHandle expected = socket;
    if (current.compare_exchange_strong(expected, INVALID_SOCKET_HANDLE)) {
      client_.Sockets().Close(socket);
    }
  }
  void InterruptPeerSockets() override {
    for (const SocketHandle socket : {send_.load(), receive_.load()}) {
      if (socket != INVALID_SOCKET_HANDLE) client_.Sockets().Shutdown(socket);
    }
  }

 private:
  void Take(std::atomic<SocketHandle>& slot, int32_t channel, std::chrono::milliseconds wait) {
    if (slot != INVALID_SOCKET_HANDLE) return;
    const NativeSocket accepted = acceptor_.TakeAccepted(channel, wait);
    if (accepted == kNoNativeSocket) return;
    const SocketHandle socket = client_.Sockets().Adopt(accepted);
    client_.Session().Transport().Queue().AssociateSocket(socket);
    client_.Session().Transport().TuneSocket(socket);
    client_.Sockets().SetTimeouts(socket, 0, PEER_SOCKET_TIMEOUT_MS);
    slot = socket;
  }

  PeerLinkAcceptor& acceptor_;
  TestClient& client_;
  std::mutex lock_;
  bool waited_;
  std::atomic<SocketHandle> send_{INVALID_SOCKET_HANDLE};
  std::atomic<SocketHandle> receive_{INVALID_SOCKET_HANDLE};
};

// A's real link to the acceptor's port.
std::unique_ptr<PeerLink> LinkTo(TestClient& client, uint16_t port) {
  SessionClient& session = client.Session();
  auto link = std::make_unique<PeerLink>(
      client.Sockets(),
      [&session] { return PeerLinkSession{session.Identity(), session.Participants()}; },
      [&session](SocketHandle socket) {
        session.Transport().Queue().AssociateSocket(socket);
        session.Transport().TuneSocket(socket);
      },
      PeerLinkOptions{port, PEER_CONNECT_TIMEOUT_MS});
  session.SetPeerLink(link.get());
  return link;
}

// Data bytes the relay forwarded between participants, from its metrics.
uint64_t ForwardedBytes(const RelayProcess& relay) {
  uint64_t total = 0;
  for (const char* direction : {"to_support", "to_customer"}) {
    total += static_cast<uint64_t>(relay::testing::MetricValue(
        relay.admin_port,
        std::string("quillscope_relay_forwarded_bytes_total{direction=\"") + direction + "\"}"));
  }
  return total;
}

uint64_t StreamBytes(uint32_t seed, uint32_t count) {
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += StreamMessage(seed, i).size();
  return total;
}

constexpr uint32_t kMessages = 400;

// Closes both clients and takes the links out of their transports before the links go, also
// when a test ends early.
struct CloseFirst {
  TestClient& a;
  TestClient& b;
  ~CloseFirst() {
    for (TestClient* client : {&a, &b}) {
      client->Close();
      client->Session().SetPeerLink(nullptr);
    }
  }
};

class PeerLinkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.started());
    SetCurrentTransferLog(&log_);
    settings_.direct_port = relay_.direct_port;
    settings_.http_port = relay_.http_port;
  }
  void TearDown() override { SetCurrentTransferLog(nullptr); }

  RelayProcess relay_{{"--open-sessions"}};
  TransferLog log_{"/nonexistent-dir/transfer.log"};
  ClientSettings settings_;
};

class AcceptingPeerTest : public PeerLinkStreamTest,
                          public ::testing::WithParamInterface<bool> {};

// With an accepting peer the stream leaves the relay, also when B's link comes up only after
// its read stream started on the relay: B then reads the link too.
TEST_P(AcceptingPeerTest, TakesTheStreamOffTheRelay) {
  const bool b_link_before_reading = GetParam();
  TestClient a(settings_), b(settings_);
  // The stand-in for B accepts what B itself would: A's request must carry B's own session ID
  // and serial, which the relay gives both participants alike.
  PeerLinkAcceptor acceptor(
      [&b] {
        const RelayIdentity id = b.Session().Identity();
        return AcceptedSession{id.SessionId, id.SessionSerial};
      },
      PeerAnswer::kAccept);
  ASSERT_NE(acceptor.Port(), 0);
  std::unique_ptr<PeerLink> link = LinkTo(a, acceptor.Port());
  AcceptedPeerLink accepted(acceptor, b, b_link_before_reading);
  b.Session().SetPeerLink(&accepted);
  CloseFirst close_first{a, b};
  ASSERT_TRUE(a.Init());
  ASSERT_TRUE(b.Init());
  // B joins first, so that it knows its identity before A can ask for the link: an accepting
  // client refuses requests that come before it has joined.
  int32_t result_b = 0;
  std::thread b_joins([&] { result_b = b.Connect(45678); });
  EXPECT_TRUE(WaitUntil([&] { return b.Session().Identity().SessionSerial != 0; }));
  const int32_t result_a = a.Connect(45678);
  b_joins.join();
  ASSERT_EQ(result_a, CONNECT_JOINED);
  ASSERT_EQ(result_b, CONNECT_JOINED);

  const uint64_t forwarded_before = ForwardedBytes(relay_);
  ExpectStreamsBothWays(a, b, kMessages);
  EXPECT_TRUE(link->IsPeerLinkUp());
  EXPECT_FALSE(link->GivenUp());
  EXPECT_EQ(acceptor.Requests().size(), 2u);
  // The relay carried none of the stream (its forwarding counter barely moved).
  const uint64_t streamed = StreamBytes(kSeedA, kMessages) + StreamBytes(kSeedB, kMessages);
  EXPECT_LT(ForwardedBytes(relay_) - forwarded_before, streamed / 100);
  EXPECT_NE(log_.MemoryLog().find("Direct C2C connection established."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(LinkUp, AcceptingPeerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "BeforeReading" : "AfterReadingStarted";
                         });

TEST_F(PeerLinkStreamTest, RefusingPeerIsGivenUpAfterTwoRoundsAndTheRelayCarriesTheStream) {
  TestClient a(settings_), b(settings_);
  PeerLinkAcceptor acceptor([] { return AcceptedSession{}; }, PeerAnswer::kRefuse);
  std::unique_ptr<PeerLink> link = LinkTo(a, acceptor.Port());
  CloseFirst close_first{a, b};
  ASSERT_TRUE(a.Init());
  ASSERT_TRUE(b.Init());
  const auto [result_a, result_b] = ConnectBoth(a, b, 56789);
  ASSERT_EQ(result_a, CONNECT_JOINED);
  ASSERT_EQ(result_b, CONNECT_JOINED);

  ExpectStreamsBothWays(a, b, kMessages);
  EXPECT_TRUE(link->GivenUp());
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_SEND), 2);
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_RECEIVE), 2);
  // The relay carried the stream: its counter reaches every byte of it once the relay has seen
  // its last writes complete.
  const uint64_t streamed = StreamBytes(kSeedA, kMessages) + StreamBytes(kSeedB, kMessages);
  EXPECT_TRUE(WaitUntil([&] { return ForwardedBytes(relay_) >= streamed; }))
      << ForwardedBytes(relay_) << " of " << streamed << " bytes counted";
}

}  // namespace
}  // namespace qs::test
