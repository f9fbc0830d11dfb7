// The relay data stream under a real packet layer and completion queue, with the relay's side
// scripted: partial writes, acknowledgements a byte at a time, and a failed write that takes
// the receive stream down with it so that both reconnect.
#include "core/net/stream_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "core/codec/session_cipher.h"
#include "core/net/emulated_completion_backend.h"
#include "core/session/packet_layer.h"
#include "core/ui/localized_texts.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/scripted_http.h"
#include "tests/support/fakes/scripted_sockets.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::Answering;
using test::ScriptedSockets;
using test::WaitUntil;

constexpr RelayIdentity kIdentity{24680, 5, 1};

// How many data writes (request 7 records) went out on one connection.
int DataWrites(const std::string& sent) {
  int writes = 0;
  for (size_t at = 0; (at = sent.find(std::string("\x07\0\0\0", 4), at)) != std::string::npos; ++at) {
    if (LoadI32(sent.data() + at + 4) == kIdentity.SessionId) ++writes;
  }
  return writes;
}


class StreamTransportTest : public ::testing::Test {
 protected:
  static ConnectionManagerOptions Options() {
    ConnectionManagerOptions options;
    options.Hosts = {"relay.example", ""};
    options.ReconnectWait = 10ms;
    return options;
  }

  StreamTransportTest() {
    cipher_.SetSessionKey("0123456789abcdef");
    layer_.SetOwnParticipant(kIdentity.ParticipantId);
    transport_.SetPacketSink(&layer_);
    transport_.InitCompletionQueue(std::make_unique<EmulatedCompletionBackend>(sockets_), {});
    layer_.InitPacketLayer(nullptr, transport_);
    manager_.SetHasConnected();
  }
  ~StreamTransportTest() override { layer_.StopPacketLayer(false); }

  Bytes Hello() { return Bytes(ANSWER_HEADER_LENGTH, '\0'); }

  // Counts what the layer takes as traffic: every received block starts the keep-alive.
  PacketLayerOptions CountingTraffic() {
    PacketLayerOptions options;
    options.ensure_keep_alive = [this] { ++traffic_; };
    return options;
  }

  ScriptedSockets sockets_;
  test::ScriptedHttp http_;
  test::FakeUi ui_;
  RunState run_;
  LocalizedTexts texts_{0x0409, "Quillscope"};
  SessionCipher cipher_;
  ConnectionManager manager_{sockets_, http_, ui_, run_, texts_, Options()};
  RelayExchange exchange_{manager_, sockets_, ui_, run_};
  StreamTransport transport_{manager_, exchange_, sockets_, [] { return kIdentity; }};
  std::atomic<int> traffic_{0};
  PacketLayer layer_{cipher_, run_, CountingTraffic()};
};

TEST_F(StreamTransportTest, PartialWritesAreContinuedAndTheAcknowledgementNeedsThreeBytes) {
  test::ConnectionScript relay = Answering({Hello(), "A", "C"}, true);
  relay.SendLimit = 700;  // every write completes in parts
  sockets_.Script(relay);
  ASSERT_TRUE(layer_.SendPeerMessage(0, Bytes(3000, 'x')));
  ASSERT_TRUE(layer_.SendPeerMessage(0, Bytes(10, 'y')));

  // The first write goes out whole, once; two bytes of acknowledgement are not enough for the
  // next batch to follow.
  const size_t header_at = HELLO_REQUEST_LENGTH;
  const auto whole = [&] {
    const std::string sent = sockets_.SentOn(1);
    return sent.size() >= header_at + DATA_WRITE_HEADER_LENGTH &&
           sent.size() == header_at + DATA_WRITE_HEADER_LENGTH +
                              static_cast<size_t>(LoadI32(sent.data() + header_at + 16));
  };
  ASSERT_TRUE(WaitUntil(whole));
  const std::string first = sockets_.SentOn(1);
  EXPECT_EQ(first.substr(header_at, DATA_WRITE_HEADER_LENGTH),
            BuildDataWriteHeader(kIdentity, LoadI32(first.data() + header_at + 16)));
  // Both bytes read and the next read waits for more: had two bytes completed the write, the
  // next batch would have gone out before that read.
  ASSERT_TRUE(WaitUntil([&] { return sockets_.WaitingReceives(1) == 1; }));
  EXPECT_EQ(sockets_.SentOn(1).size(), first.size());

  // The third byte completes it; the next batch goes out on the same, now idle, connection.
  sockets_.Deliver(1, "K");
  ASSERT_TRUE(WaitUntil([&] { return DataWrites(sockets_.SentOn(1)) == 2; }));
  sockets_.Deliver(1, "ACK");
  EXPECT_EQ(sockets_.Connects().size(), 1u);
  EXPECT_EQ(manager_.ReconnectAttempts(), 0);
}

TEST_F(StreamTransportTest, FailedWriteRestartsTheReceiveStreamToo) {
  sockets_.Script(Answering({Hello()}, true));  // 1: the receive stream, held open
  ASSERT_TRUE(transport_.BeginReading());
  ASSERT_TRUE(WaitUntil([&] { return sockets_.SentOn(1).size() == 4 + IDENTITY_REQUEST_LENGTH; }));
  EXPECT_EQ(sockets_.SentOn(1).substr(4), BuildIdentityRequest(REQUEST_DATA_READ, kIdentity));
  // An idle stream is not cut by a receive time-out of ours.
  EXPECT_EQ(sockets_.TimeoutsOf(1).first, 0);

  test::ConnectionScript broken = Answering({Hello()});
  broken.SendFailsAfter = HELLO_REQUEST_LENGTH;  // 2: the hello goes, the data write fails
  sockets_.Script(broken);
  // 3 and 4: the new receive stream and the batch sent again, in whichever order they connect.
  sockets_.Script(Answering({Hello(), "ACK"}, true));
  sockets_.Script(Answering({Hello(), "ACK"}, true));
  ASSERT_TRUE(layer_.SendPeerMessage(0, "hello"));

  const Bytes read_request = BuildIdentityRequest(REQUEST_DATA_READ, kIdentity);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string third = sockets_.SentOn(3), fourth = sockets_.SentOn(4);
    return DataWrites(third) + DataWrites(fourth) == 1 &&
           (third.find(read_request) != std::string::npos ||
            fourth.find(read_request) != std::string::npos);
  }));
  EXPECT_EQ(DataWrites(sockets_.SentOn(2)), 0);
  const std::vector<SocketHandle> closed = sockets_.ClosedSockets();
  EXPECT_NE(std::find(closed.begin(), closed.end(), 1), closed.end());
  EXPECT_NE(std::find(closed.begin(), closed.end(), 2), closed.end());
}

// A data connection that sat idle in the pool may have been closed by the relay: when it fails
// before the acknowledgement's first byte, the batch goes out again at once on a new connection,
// without the reconnect wait (and its "Connection lost" status).
TEST_F(StreamTransportTest, ReusedConnectionClosedBeforeTheAcknowledgementIsReplacedAtOnce) {
  sockets_.Script(Answering({Hello(), "ACK"}));  // 1: closed after the first write's answer
  ASSERT_TRUE(layer_.SendPeerMessage(0, "first"));
  ASSERT_TRUE(WaitUntil([&] {
    return DataWrites(sockets_.SentOn(1)) == 1 &&
           manager_.Pool().CountInState(CONNECTION_IDLE) == 1;
  }));

  sockets_.Script(Answering({Hello(), "ACK"}, true));  // 2: the replacement
  ASSERT_TRUE(layer_.SendPeerMessage(0, "second"));
  ASSERT_TRUE(WaitUntil([&] {
    return DataWrites(sockets_.SentOn(2)) == 1 &&
           manager_.Pool().CountInState(CONNECTION_IDLE) == 1;
  }));
  EXPECT_EQ(DataWrites(sockets_.SentOn(1)), 2);
  EXPECT_TRUE(ui_.Statuses().empty());
  EXPECT_EQ(sockets_.ClosedSockets(), std::vector<SocketHandle>{1});
}

// The relay holds a write's acknowledgement while the peer's queue is full, for as long as its
// stall limit allows: no socket time-out of ours may cut that wait. The write's own time limit
// ends the wait on a dead connection, and the batch goes out again on a new one.
TEST_F(StreamTransportTest, AcknowledgementWaitsUntilTheWriteLimitOnly) {
  transport_.SetWriteLimit(100ms);
  sockets_.Script(Answering({Hello()}, true));  // 1: never acknowledges
  sockets_.Script(Answering({Hello(), "ACK"}, true));
  ASSERT_TRUE(layer_.SendPeerMessage(0, "held"));
  ASSERT_TRUE(WaitUntil([&] { return DataWrites(sockets_.SentOn(1)) == 1; }));
  EXPECT_EQ(sockets_.TimeoutsOf(1).first, 0);

  ASSERT_TRUE(WaitUntil([&] {
    return DataWrites(sockets_.SentOn(2)) == 1 &&
           manager_.Pool().CountInState(CONNECTION_IDLE) == 1;
  }));
  EXPECT_EQ(sockets_.ClosedSockets(), std::vector<SocketHandle>{1});
  EXPECT_EQ(sockets_.TimeoutsOf(2).first, 0);
}

// An empty poll answer of the tunnel feeds nothing, yet it is traffic as any receive is: the
// layer takes it (receive time, keep-alive start) as it does a direct read.
TEST_F(StreamTransportTest, EmptyTunnelPollCountsAsTraffic) {
  IoRecord* empty = AllocIoRecord(0);
  ASSERT_NE(empty, nullptr);
  ASSERT_TRUE(transport_.Queue().PostCompletion(0, KEY_TUNNEL_DATA, empty));
  EXPECT_TRUE(WaitUntil([&] { return traffic_ > 0; }));
}

}  // namespace
}  // namespace qs
