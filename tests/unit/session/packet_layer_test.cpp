// One packet layer fed with hand-made packets; what it writes is recorded.
#include "core/session/packet_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/memory_link.h"
#include "tests/support/wait.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// The layer under test speaks as participant 1. Packets it accepts come from participant 0, the
// only peer opened in SetUp.
constexpr int32_t kSelf = 1;
constexpr int32_t kPeer = 0;
const std::string kKey = "0123456789ABCDEF";

// One delivered message: the channel it arrived on and its deciphered bytes.
struct Received {
  int channel;
  std::string bytes;
};

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helpers below encipher with this same cipher_ object that the layer uses, so the
    // payloads fed to it decipher.
    cipher_.SetSessionKey(kKey);
    transport_.SetLayer(&layer_);
    ASSERT_TRUE(layer_.InitPacketLayer(
        [this](int channel, const char* bytes, size_t length) {
          // The mutex guards received_ and empty_calls_. The callback fills them while the test
          // reads them through TakeReceived or under its own lock.
          std::lock_guard<std::mutex> lock(mutex_);
          // The layer makes this call, with no bytes, zero length and channel 0, at the start of
          // every feed. It is counted, not stored as a message.
          if (bytes == nullptr && length == 0 && channel == 0) {
            ++empty_calls_;
            return;
          }
          received_.push_back({channel, std::string(bytes, length)});
        },
        transport_));
    layer_.SetOwnParticipant(kSelf);
    // Only an opened peer's packets are taken, and opening the same peer twice fails, as
    // RefusedMessages checks.
    ASSERT_TRUE(layer_.OpenPeer(kPeer));
  }
  void TearDown() override { layer_.StopPacketLayer(false); }

  // A data packet from the peer carrying the whole message `text`.
  Bytes DataFrom(int32_t source, int32_t sequence, int32_t channel, std::string_view text,
                 int32_t index = 0, int32_t count = 1) {
    // Kind is left at its default, which the layer treats as a data packet, not a control packet.
    PacketHeader header;
    header.Sequence = sequence;
    header.Source = source;
    header.Channel = channel;
    header.FragmentIndex = index;
    header.FragmentCount = count;
    // The payload is enciphered with the layer's own cipher so that the delivered bytes can be
    // compared with the plain text.
    return BuildPacket(header, cipher_.EncryptMessage(text));
  }
  Bytes ControlFrom(int32_t kind, int32_t sequence) {
    PacketHeader header;
    header.Kind = kind;
    header.Sequence = sequence;
    header.Source = kPeer;
    header.Destination = kSelf;
    // A control packet has an empty payload, so BuildPacket sets both length and checksum to 0.
    return BuildPacket(header, "");
  }

  std::vector<Received> TakeReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Hands back what has arrived so far and empties the list, so each call sees only new
    // messages.
    return std::exchange(received_, {});
  }
  // Control packets written so far, as (kind, sequence), after the sender thread settled.
  std::vector<std::pair<int32_t, int32_t>> Controls() {
    // Flushes the window first so that control packets still queued for the sender thread appear
    // among the recorded headers.
    layer_.FlushSendWindow();
    std::vector<std::pair<int32_t, int32_t>> controls;
    for (const PacketHeader& h : transport_.Headers()) {
      if (IsControlKind(h.Kind)) controls.emplace_back(h.Kind, h.Sequence);
    }
    return controls;
  }

  SessionCipher cipher_;
  RunState run_;
  PacketLayer layer_{cipher_, run_};
  test::RecordingTransport transport_;
  std::mutex mutex_;
  std::vector<Received> received_;
  int empty_calls_ = 0;
};

using ControlList = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(LayerTest, FirstSequenceIsAcceptedThenAGapAsksForTheMissingOne) {
  // Any first sequence from a peer is accepted, and 500 makes 501 the next expected one.
  layer_.FeedPacketStream(DataFrom(kPeer, 500, 0, "first"));
  layer_.FeedPacketStream(DataFrom(kPeer, 502, 0, "third"));  // 501 missing: dropped
  EXPECT_EQ(TakeReceived().size(), 1u);
  // Both packets come in one feed: 501 fills the gap, and 502, now next in line, is taken right
  // after it.
  layer_.FeedPacketStream(DataFrom(kPeer, 501, 0, "second") + DataFrom(kPeer, 502, 0, "third"));
  layer_.FeedPacketStream(DataFrom(kPeer, 501, 0, "second"));  // duplicate: ignored
  const auto received = TakeReceived();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].bytes, "second");
  EXPECT_EQ(received[1].bytes, "third");
  // The first, dropped 502 and the duplicate 501 get no acknowledgement. The gap only produced a
  // resend request for 501.
  EXPECT_EQ(Controls(), (ControlList{{PACKET_ACK, 500},
                                  {PACKET_RESEND, 501},
                                  {PACKET_ACK, 501},
                                  {PACKET_ACK, 502}}));
  // Every packet the layer wrote here was a control packet from itself to the peer with an empty
  // payload.
  for (const PacketHeader& h : transport_.Headers()) {
    EXPECT_EQ(h.Source, kSelf);
    EXPECT_EQ(h.Destination, kPeer);
    EXPECT_EQ(h.PayloadLength, 0);
  }
}

TEST_F(LayerTest, PacketsThatCannotBeTakenAreDroppedWithoutAcknowledgement) {
  struct Case {
    const char* what;
    Bytes packet;
  };
  // Each case breaks exactly one rule that the layer checks before it takes a packet.
  const Case cases[] = {
      {"channel 129", DataFrom(kPeer, 10, MAX_CHANNEL + 1, "x")},
      {"fragment 1 on an idle slot", DataFrom(kPeer, 11, 0, "x", 1, 2)},
      {"fragment count 0", DataFrom(kPeer, 12, 0, "x", 0, 0)},
      {"fragment count over 1000", DataFrom(kPeer, 13, 0, "x", 0, MAX_FRAGMENTS + 1)},
      {"participant never opened", DataFrom(5, 1, 0, "x")},
      {"participant out of range", DataFrom(MAX_PEERS, 1, 0, "x")},
  };
  // None of these packets is acknowledged or answered with a resend request.
  for (const Case& c : cases) layer_.FeedPacketStream(c.packet);
  EXPECT_TRUE(TakeReceived().empty());
  EXPECT_TRUE(Controls().empty());

  // The stream is still in step: the next packet is taken.
  layer_.FeedPacketStream(DataFrom(kPeer, 14, 6, "settings"));
  // No resend is requested before 14, which shows that none of the dropped packets set an expected
  // sequence for the peer.
  const auto received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].channel, 6);
  EXPECT_EQ(Controls(), (ControlList{{PACKET_ACK, 14}}));
}

TEST_F(LayerTest, FragmentsAreJoinedPerChannel) {
  // 40 bytes encipher to 48, which the helper cuts into three 16-byte fragments with indices 0 to
  // 2.
  const Bytes enciphered = cipher_.EncryptMessage(std::string(40, 'm'));  // 48 bytes
  auto fragment = [&](int32_t sequence, int32_t channel, int32_t index) {
    PacketHeader header;
    header.Sequence = sequence;
    header.Source = kPeer;
    header.Channel = channel;
    header.FragmentIndex = index;
    header.FragmentCount = 3;
    // Each fragment carries only its slice of the ciphertext. Getting the plain text back shows
    // the slices are joined before deciphering.
    return BuildPacket(header, enciphered.substr(16 * static_cast<size_t>(index), 16));
  };
  // Two messages on channels 0 and 5, interleaved.
  layer_.FeedPacketStream(fragment(1, 0, 0) + fragment(2, 5, 0) + fragment(3, 0, 1) +
                          fragment(4, 5, 1) + fragment(5, 5, 2));
  // Channel 5 gets its third fragment at sequence 5 while channel 0 still lacks its last one, so
  // only channel 5's message is delivered.
  auto received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].channel, 5);
  // Sequence 6 completes channel 0, whose partial message was not disturbed by the interleaved
  // channel 5 fragments.
  layer_.FeedPacketStream(fragment(6, 0, 2));
  received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].channel, 0);
  EXPECT_EQ(received[0].bytes, std::string(40, 'm'));
}

TEST_F(LayerTest, AContinuationMustBelongToTheMessageUnderWay) {
  auto fragment = [&](int32_t sequence, std::string_view text, int32_t index, int32_t count) {
    PacketHeader header;
    header.Sequence = sequence;
    header.Source = kPeer;
    header.Channel = 5;
    header.FragmentIndex = index;
    header.FragmentCount = count;
    // Enciphers the whole text and sends only the 16-byte slice at the given index.
    return BuildPacket(header, cipher_.EncryptMessage(text).substr(16 * static_cast<size_t>(index), 16));
  };
  const std::string three(40, '3');  // 48 enciphered bytes: three fragments of 16
  const std::string two(20, '2');    // 32: two
  // Another message's second fragment is no continuation of a three-fragment message.
  layer_.FeedPacketStream(fragment(1, three, 0, 3) + fragment(2, two, 1, 2) +
                          fragment(3, three, 1, 3) + fragment(4, three, 2, 3));
  // Index 1 of the two-fragment message arrives where index 1 of three was expected. Its count of
  // 2 does not match, so it is dropped, and sequences 3 and 4 still complete the three-fragment
  // message.
  auto received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, three) << "the foreign fragment was taken in";
  // A first fragment starts over: the unfinished message is dropped, the new one arrives.
  layer_.FeedPacketStream(fragment(5, three, 0, 3) + fragment(6, two, 0, 2) +
                          fragment(7, two, 1, 2));
  // Sequence 6, a new first fragment, replaces the unfinished message started at 5, so only the
  // two-fragment message arrives.
  received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, two);
}

TEST_F(LayerTest, EveryFeedFirstAnnouncesItselfToTheCallback) {
  // Neither single byte forms a packet, yet each feed still makes one empty callback call.
  layer_.FeedPacketStream("a");
  layer_.FeedPacketStream("b");
  std::lock_guard<std::mutex> lock(mutex_);
  EXPECT_EQ(empty_calls_, 2);
}

TEST_F(LayerTest, FullWindowWaitsUntilAnAcknowledgementFreesIt) {
  // Fills the window with its limit of 100 data packets. The first message gets sequence 1.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(layer_.SendPeerMessage(0, "m"));
  EXPECT_EQ(layer_.SendWindowFill(), 100);
  // The 101st message has no room, so it is sent from another thread and must still be waiting
  // after 300 ms.
  auto blocked = std::async(std::launch::async, [&] { return layer_.SendPeerMessage(0, "late"); });
  EXPECT_EQ(blocked.wait_for(300ms), std::future_status::timeout);

  // Acknowledging sequence 1 frees exactly one slot, which the waiting sender takes.
  layer_.FeedPacketStream(ControlFrom(PACKET_ACK, 1));
  ASSERT_EQ(blocked.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(blocked.get());
  EXPECT_EQ(layer_.SendWindowFill(), 100);  // sequence 1 left, "late" came in
  // An acknowledgement of 101 covers every packet up to it, so the window empties and the flush
  // succeeds.
  layer_.FeedPacketStream(ControlFrom(PACKET_ACK, 101));
  EXPECT_TRUE(layer_.FlushSendWindow());
}

TEST_F(LayerTest, ThrottleFollowsTheWindowAndReturnsEarlyOnTheEvent) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(layer_.SendPeerMessage(0, "m"));
  EXPECT_EQ(layer_.SendWindowFill(), 30);
  // Each "m" enciphers to 16 bytes, so 30 packets of 60 bytes make 1,800 bytes. The wait below is
  // 300 ms + 1.8 ms = 301.8 ms, which comes out as 302 ms.
  EXPECT_EQ(layer_.SendWindowBytes(), 30u * (44 + 16));
  // 1000 ms x (30 packets / 100 + 1,800 bytes / 1,000,000).
  EXPECT_EQ(layer_.ThrottleWait(), 302ms);
  Event wake;
  wake.Set();
  // The event is already set, so ThrottleSender returns true at once instead of sleeping for the
  // throttle wait.
  EXPECT_TRUE(layer_.ThrottleSender(&wake));
  // Acknowledging 30 covers all thirty packets and empties the window.
  layer_.FeedPacketStream(ControlFrom(PACKET_ACK, 30));
  ASSERT_TRUE(layer_.FlushSendWindow());
  EXPECT_EQ(layer_.ThrottleWait(), 0ms);  // empty window: no wait
  // With no wait due and no event given, ThrottleSender returns false.
  EXPECT_FALSE(layer_.ThrottleSender(nullptr));
}

TEST_F(LayerTest, WindowFillCountsDataOnly) {
  transport_.FailNextWrites(1000);  // nothing leaves: the acknowledgements stay queued
  std::string packets;
  for (int32_t sequence = 1; sequence <= 150; ++sequence) {
    packets += DataFrom(kPeer, sequence, 0, "in");
  }
  layer_.FeedPacketStream(packets);
  // All 150 messages are delivered even though none of their acknowledgements could be written.
  EXPECT_EQ(TakeReceived().size(), 150u);
  EXPECT_EQ(layer_.SendWindowFill(), 0) << "acknowledgements are no data";
}

// Builds its own layer with a 50 ms flush_timeout, a null message callback and no peer opened.
// Nothing ever acknowledges, so the window stays full.
TEST(PacketLayerEnd, ASenderWaitingForRoomGivesUpOnceTheSessionEnds) {
  SessionCipher cipher;
  RunState run;
  PacketLayerOptions options;
  options.flush_timeout = 50ms;
  PacketLayer layer(cipher, run, options);
  test::RecordingTransport transport;
  transport.SetLayer(&layer);
  ASSERT_TRUE(layer.InitPacketLayer(nullptr, transport));
  layer.SetOwnParticipant(0);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(layer.SendPeerMessage(0, "m"));  // nobody acknowledges
  auto blocked = std::async(std::launch::async, [&] { return layer.SendPeerMessage(0, "late"); });
  ASSERT_EQ(blocked.wait_for(100ms), std::future_status::timeout) << "waits while the session lives";
  // Ending the session must wake the blocked sender, which then reports failure instead of adding
  // its message.
  run.EndSession(1, "closed by the relay");
  ASSERT_EQ(blocked.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  layer.StopPacketLayer(false);
}

TEST_F(LayerTest, ResendRequestSendsTheWindowAgainFromThatSequence) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(layer_.SendPeerMessage(0, "m"));
  // A resend request for 3 moves sending back to sequence 3, so 3 and 4 go out a second time.
  layer_.FeedPacketStream(ControlFrom(PACKET_RESEND, 3));
  std::vector<int32_t> sent;
  // Writes happen on the sender thread, so the recorded headers are polled until six packets have
  // appeared.
  WaitUntil([&] {
    sent.clear();
    for (const PacketHeader& h : transport_.Headers()) sent.push_back(h.Sequence);
    return sent.size() >= 6;
  });
  EXPECT_EQ(sent, (std::vector<int32_t>{1, 2, 3, 4, 3, 4}));
}

TEST_F(LayerTest, FailedWriteIsSentAgainWithoutFurtherTraffic) {
  // The first two writes fail, and the layer retries the same batch by itself, with no new message
  // or acknowledgement to trigger it.
  transport_.FailNextWrites(2);
  ASSERT_TRUE(layer_.SendPeerMessage(0, "once"));
  std::vector<Bytes> batches;
  WaitUntil([&] {
    batches = transport_.Batches();
    return batches.size() >= 3;
  });
  ASSERT_EQ(batches.size(), 3u);
  // Batches are recorded whether or not their write failed. The successful third write repeats the
  // first batch byte for byte.
  EXPECT_EQ(batches[0], batches[2]);
  layer_.FeedPacketStream(ControlFrom(PACKET_ACK, 1));
  EXPECT_TRUE(layer_.FlushSendWindow());
  // Once acknowledged, the packet is not written a fourth time.
  EXPECT_EQ(transport_.Batches().size(), 3u);
}

TEST_F(LayerTest, RefusedMessages) {
  // Channels outside 0 to MAX_CHANNEL are refused.
  EXPECT_FALSE(layer_.SendPeerMessage(-1, "x"));
  EXPECT_FALSE(layer_.SendPeerMessage(MAX_CHANNEL + 1, "x"));
  // 15,999,997 bytes encipher to 16,000,016: one fragment over the limit.
  EXPECT_FALSE(layer_.SendPeerMessage(0, std::string(15999997, 'x')));
  // Refused messages leave nothing in the window.
  EXPECT_EQ(layer_.SendWindowFill(), 0);

  EXPECT_FALSE(layer_.OpenPeer(kPeer));  // already open
  EXPECT_FALSE(layer_.OpenPeer(-1));
  EXPECT_FALSE(layer_.OpenPeer(MAX_PEERS));

  // After the layer is stopped, both sending and feeding report failure.
  layer_.StopPacketLayer(false);
  EXPECT_FALSE(layer_.SendPeerMessage(0, "x"));
  EXPECT_FALSE(layer_.FeedPacketStream(DataFrom(kPeer, 1, 0, "x")));
}

TEST(PacketLayerWatchdog, SilenceAfterTheFirstBytesEndsTheSession) {
  SessionCipher cipher;
  RunState run;
  PacketLayerOptions options;
  // The watchdog checks every 10 ms and ends the session after 100 ms without received bytes.
  options.watchdog_period = 10ms;
  options.receive_timeout = 100ms;
  PacketLayer layer(cipher, run, options);
  test::RecordingTransport transport;
  ASSERT_TRUE(layer.InitPacketLayer(nullptr, transport));
  // 250 ms of silence before any byte has arrived must not trip the watchdog.
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(run.gShuttingDown);  // nothing received yet: no time-out

  // The first fed byte starts the receive timer, and since no more bytes follow, the time-out
  // fires.
  layer.FeedPacketStream("x");
  EXPECT_TRUE(WaitUntil([&] { return run.gTransportAborted.load(); }));
  EXPECT_TRUE(run.gLeaveRole);
  EXPECT_TRUE(run.gShuttingDown);
  // Senders stop waiting once the transport gave up.
  layer.SetOwnParticipant(0);
  // Fills the window with 100 unacknowledged messages. The 101st returns false at once because the
  // transport was aborted, where it would otherwise wait for room.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(layer.SendPeerMessage(0, "m"));
  EXPECT_FALSE(layer.SendPeerMessage(0, "m"));
  layer.StopPacketLayer(false);
}

}  // namespace
}  // namespace qs
