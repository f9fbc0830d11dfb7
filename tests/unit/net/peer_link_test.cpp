// The connecting side of the client-to-client link against a test acceptor on loopback, with
// the platform's real sockets (BSD natively, Winsock under Wine).
#include "core/net/peer_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/diag/transfer_log.h"
#include "core/net/emulated_completion_backend.h"
#include "core/net/stream_transport.h"
#include "core/ui/localized_texts.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/scripted_http.h"
#include "tests/support/fakes/test_sockets.h"
#include "tests/support/peer_link_acceptor.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using std::chrono::milliseconds;

constexpr int32_t kSessionId = 42424;
constexpr int32_t kSerial = 7;
constexpr Ipv4Address kLoopback = {127, 0, 0, 1};

struct Member {
  int32_t Id;
  Ipv4Address Reported;
  Ipv4Address Seen;
};

// A participant-list answer (request 4) with the given members.
ParticipantList MakeList(const std::vector<Member>& members) {
  Bytes answer(LIST_ANSWER_LENGTH, '\0');
  StoreI32(answer.data() + 4, 1);
  StoreI32(answer.data() + 72, static_cast<int32_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    char* record = answer.data() + 76 + 76 * i;
    StoreI32(record, members[i].Id);
    std::copy(members[i].Reported.begin(), members[i].Reported.end(), record + 68);
    std::copy(members[i].Seen.begin(), members[i].Seen.end(), record + 72);
  }
  return *ParticipantList::FromAnswer(answer);
}

TEST(PeerAddressTest, PicksTheSelfReportedAddressOnlyBehindTheSamePublicAddress) {
  const Ipv4Address public_a = {203, 0, 113, 5};
  const Ipv4Address public_b = {198, 51, 100, 9};
  const Ipv4Address lan_b = {192, 168, 1, 20};
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::optional<Ipv4Address> expected;
  };
  const Case cases[] = {
      {"same public address", {{0, {10, 0, 0, 1}, public_a}, {1, lan_b, public_a}}, lan_b},
      {"different networks", {{0, {10, 0, 0, 1}, public_a}, {1, lan_b, public_b}}, public_b},
      {"three participants", {{2, lan_b, public_b}, {0, {}, public_a}, {1, lan_b, public_a}},
       std::nullopt},
      {"alone", {{0, {}, public_a}}, std::nullopt},
      {"own entry missing", {{1, lan_b, public_b}, {2, lan_b, public_b}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChoosePeerAddress(MakeList(c.members), 0), c.expected) << c.name;
  }
}

TEST(PeerLinkRequestTest, CarriesIdentityAndChannelLittleEndian) {
  const Bytes request = BuildPeerLinkRequest({0x01020304, 0x0A0B0C0D, 3}, PEER_CHANNEL_RECEIVE);
  EXPECT_EQ(request, std::string("\x04\x03\x02\x01\x0D\x0C\x0B\x0A\x03\0\0\0\x02\0\0\0", 16));
}

class PeerLinkTest : public ::testing::Test {
 protected:
  PeerLinkTest() { SetCurrentTransferLog(&log_); }
  ~PeerLinkTest() override { SetCurrentTransferLog(nullptr); }

  // A link whose session has this client (id 0) and one peer (id 1), both on loopback.
  PeerLink& MakeLink(uint16_t port, std::vector<Member> members = {{0, kLoopback, kLoopback},
                                                                   {1, kLoopback, kLoopback}}) {
    list_ = MakeList(members);
    link_ = std::make_unique<PeerLink>(
        sockets_.Port(), [this] { return PeerLinkSession{{kSessionId, kSerial, 0}, list_}; },
        [this](SocketHandle socket) { adopted_.push_back(socket); },
        PeerLinkOptions{port, PEER_CONNECT_TIMEOUT_MS});
    return *link_;
  }

  size_t LogCount(std::string_view line) const {
    const std::string text = log_.MemoryLog();
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++count;
    }
    return count;
  }

  TransferLog log_{"/nonexistent-dir/transfer.log"};
  test::TestSockets sockets_;
  ParticipantList list_;
  std::vector<SocketHandle> adopted_;
  std::unique_ptr<PeerLink> link_;
};

TEST_F(PeerLinkTest, AcceptingPeerBringsBothDirectionsUp) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial, test::PeerAnswer::kAccept);
  ASSERT_NE(acceptor.Port(), 0);
  PeerLink& link = MakeLink(acceptor.Port());

  ASSERT_TRUE(link.IsPeerLinkUp());
  EXPECT_NE(link.PeerSendSocket(), INVALID_SOCKET_HANDLE);
  EXPECT_NE(link.PeerReceiveSocket(), INVALID_SOCKET_HANDLE);
  EXPECT_EQ(adopted_, (std::vector<SocketHandle>{link.PeerSendSocket(), link.PeerReceiveSocket()}));
  const std::vector<test::PeerLinkRequestSeen> requests = acceptor.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Channel, PEER_CHANNEL_SEND);
  EXPECT_EQ(requests[1].Channel, PEER_CHANNEL_RECEIVE);
  EXPECT_EQ(requests[1].SessionSerial, kSerial);
  EXPECT_EQ(LogCount("Trying C2C to 127.0.0.1:" + std::to_string(acceptor.Port())), 2u);
  EXPECT_EQ(LogCount("Direct C2C connection established."), 1u);

  // What this client sends on its send socket arrives on the peer's channel-1 connection.
  const test::NativeSocket peer_receive = acceptor.TakeAccepted(PEER_CHANNEL_SEND, milliseconds(100));
  ASSERT_NE(peer_receive, test::kNoNativeSocket);
  ASSERT_TRUE(sockets_.SendAll(link.PeerSendSocket(), "over the link"));
  char got[13] = {};
  size_t have = 0;
  while (have < sizeof got) {
    const auto n = recv(peer_receive, got + have, static_cast<int>(sizeof got - have), 0);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(std::string(got, have), "over the link");
  test::CloseNativeSocket(peer_receive);

  // A failed socket is closed and reopened by the next call; the other one stays.
  const SocketHandle kept = link.PeerSendSocket();
  link.ClosePeerSocket(CHANNEL_RECEIVE, link.PeerReceiveSocket());
  EXPECT_EQ(link.PeerReceiveSocket(), INVALID_SOCKET_HANDLE);
  EXPECT_TRUE(link.IsPeerLinkUp());
  EXPECT_EQ(link.PeerSendSocket(), kept);
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_RECEIVE), 2);
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_SEND), 1);
}

TEST_F(PeerLinkTest, RefusingPeerTwiceGivesTheLinkUp) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial, test::PeerAnswer::kRefuse);
  PeerLink& link = MakeLink(acceptor.Port());
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_TRUE(link.Tried());
  EXPECT_FALSE(link.GivenUp());
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_TRUE(link.GivenUp());
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_EQ(acceptor.Requests().size(), 4u);  // two rounds of both channels, then none
  EXPECT_EQ(link.PeerSendSocket(), INVALID_SOCKET_HANDLE);
  EXPECT_EQ(LogCount("Direct C2C connection failed."), 2u);
  EXPECT_TRUE(adopted_.empty());
}

TEST_F(PeerLinkTest, HalfOpenLinkIsDownAndOnlyTheMissingChannelIsTriedAgain) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial, test::PeerAnswer::kRefuseChannel2);
  PeerLink& link = MakeLink(acceptor.Port());
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_NE(link.PeerSendSocket(), INVALID_SOCKET_HANDLE);
  acceptor.SetAnswer(test::PeerAnswer::kAccept);
  EXPECT_TRUE(link.IsPeerLinkUp());
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_SEND), 1);
  EXPECT_EQ(acceptor.RequestsFor(PEER_CHANNEL_RECEIVE), 2);
}

TEST_F(PeerLinkTest, ThreeParticipantsNeverConnectAndGiveUpAfterTheSecondCall) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial, test::PeerAnswer::kAccept);
  PeerLink& link = MakeLink(acceptor.Port(), {{0, kLoopback, kLoopback},
                                              {1, kLoopback, kLoopback},
                                              {2, kLoopback, kLoopback}});
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_TRUE(link.GivenUp());
  EXPECT_TRUE(acceptor.Requests().empty());
  EXPECT_EQ(LogCount("Trying C2C"), 0u);
}

TEST_F(PeerLinkTest, WrongSessionSerialIsRefusedAndUnreportedAddressIsNotDialled) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial + 1, test::PeerAnswer::kAccept);
  EXPECT_FALSE(MakeLink(acceptor.Port()).IsPeerLinkUp());
  EXPECT_EQ(acceptor.Requests().size(), 2u);

  // Same public address and no self-reported address: nothing to connect to.
  test::PeerLinkAcceptor second(kSessionId, kSerial, test::PeerAnswer::kAccept);
  PeerLink& link = MakeLink(second.Port(), {{0, kLoopback, kLoopback}, {1, {}, kLoopback}});
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_TRUE(second.Requests().empty());
  EXPECT_GE(LogCount("Trying C2C to (unknown):"), 2u);
}

TEST_F(PeerLinkTest, ConnectWithTimeoutGivesNoSocketWhenNothingListens) {
  // A port that was just free: the connect is refused at once.
  uint16_t port;
  {
    test::PeerLinkAcceptor closed(kSessionId, kSerial, test::PeerAnswer::kAccept);
    port = closed.Port();
  }
  PeerLink& link = MakeLink(port);
  EXPECT_EQ(link.ConnectWithTimeout(kLoopback, port, PEER_CONNECT_TIMEOUT_MS),
            INVALID_SOCKET_HANDLE);
  EXPECT_FALSE(link.IsPeerLinkUp());
  EXPECT_GE(LogCount("Failed."), 2u);
}

// The layer's side of a failed batch, done at once: the next batch goes out on the link, which
// reopens what is missing, as the sender thread would do after the reconnect step.
class ReopeningSink final : public PacketSink {
 public:
  explicit ReopeningSink(PeerLink& link) : link_(link) {}
  bool FeedPacketStream(std::string_view, int) override { return true; }
  void SendDone() override {}
  void SendFailed() override { link_.IsPeerLinkUp(); }
  void ResendBatch() override { link_.IsPeerLinkUp(); }

 private:
  PeerLink& link_;
};

// A failed write on the link takes the read stream down with it, and the link is reopened for
// the next batch before the read's own failure comes through: that late failure must not close
// a socket the reopen brought up.
TEST_F(PeerLinkTest, LateFailureOfAReadLeavesTheSocketsOpenedSinceOpen) {
  test::PeerLinkAcceptor acceptor(kSessionId, kSerial, test::PeerAnswer::kAccept);
  PeerLink& link = MakeLink(acceptor.Port());
  test::ScriptedHttp http;
  test::FakeUi ui;
  RunState run;
  const LocalizedTexts texts(0x0409, "Quillscope");
  // Never connected to a relay: a failure asks for no reconnect wait and starts nothing new.
  ConnectionManager manager(sockets_.Port(), http, ui, run, texts, ConnectionManagerOptions{});
  RelayExchange exchange(manager, sockets_.Port(), ui, run);
  ReopeningSink sink(link);
  StreamTransport transport(manager, exchange, sockets_.Port(),
                            [] { return RelayIdentity{kSessionId, kSerial, 0}; });
  transport.SetPacketSink(&sink);
  transport.SetPeerLink(&link);
  ASSERT_TRUE(transport.InitCompletionQueue(
      std::make_unique<EmulatedCompletionBackend>(sockets_.Port()), {}));
  const int64_t records = IoRecordsInUse();

  // The relay's read beside the link's finds no relay: its hello fails.
  for (int i = 0; i < 4; ++i) http.Script("GET", {.Status = 200, .Body = {}, .SendFails = true});
  ASSERT_TRUE(transport.BeginReading());
  ASSERT_EQ(adopted_.size(), 2u);
  sockets_.Port().Shutdown(link.PeerSendSocket());  // the next write on it fails
  ASSERT_TRUE(transport.SendStreamData("batch"));
  // Both operations have ended once their records are back.
  ASSERT_TRUE(test::WaitUntil([&] { return IoRecordsInUse() == records; }));

  ASSERT_GT(adopted_.size(), 2u);  // the link was reopened
  for (size_t i = 2; i < adopted_.size(); ++i) {
    EXPECT_TRUE(adopted_[i] == link.PeerSendSocket() || adopted_[i] == link.PeerReceiveSocket())
        << "socket " << adopted_[i] << " was closed";
  }
  transport.StopCompletionQueue();
}

}  // namespace
}  // namespace qs
