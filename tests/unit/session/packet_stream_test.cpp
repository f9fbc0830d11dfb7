/*
 * Tests PacketStream, which scans fed bytes for the packet magic and buffers across reads until a
 * whole header and payload are present. It skips packets whose length or checksum is invalid and
 * hands each good header and payload to a callback. The callback's verdict controls where the
 * search goes on. Collector records what that callback sees, so each test can compare sequences
 * and payloads.
 */
#include "core/session/packet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

using Verdict = PacketStream::Verdict;

// A single-fragment packet whose payload the stream hands out unchanged.
Bytes Packet(int32_t sequence, std::string_view payload) {
  PacketHeader header;
  header.Sequence = sequence;
  header.FragmentCount = 1;
  return BuildPacket(header, payload);
}

// Feeds `pieces` and returns the sequences of the packets handed out.
struct Collector {
  PacketStream stream;
  std::vector<int32_t> sequences;
  std::vector<Bytes> payloads;
  // Returned from every callback. One test switches it to kRejected.
  Verdict verdict = Verdict::kHandled;

  void Feed(std::string_view bytes) {
    stream.Feed(bytes, [this](const PacketHeader& header, std::string_view raw,
                              std::string_view payload) {
      // raw holds only the header bytes, not the whole packet.
      EXPECT_EQ(raw.size(), PACKET_HEADER_SIZE);
      sequences.push_back(header.Sequence);
      payloads.emplace_back(payload);
      return verdict;
    });
  }
};

TEST(PacketStream, GarbageBeforeAPacketIsSkipped) {
  Collector c;
  // The garbage holds the first seven magic bytes followed by a space, which must not be taken for
  // a packet start.
  c.Feed("garbage QSCPKT1 more garbage" + Packet(7, "0123456789abcdef"));
  ASSERT_EQ(c.sequences, std::vector<int32_t>{7});
  EXPECT_EQ(c.payloads[0], "0123456789abcdef");
  // Nothing is left buffered once the packet has been handed out.
  EXPECT_EQ(c.stream.Buffered(), 0u);
}

TEST(PacketStream, DamagedPacketsCostOnlyThemselves) {
  Bytes bad_checksum = Packet(1, "0123456789abcdef");
  // Flipping one bit in the payload breaks the checksum.
  bad_checksum[PACKET_HEADER_SIZE + 3] ^= 0x40;
  Bytes bad_length = Packet(2, "");
  // Claims one byte more than a fragment may carry.
  StoreI32(bad_length.data() + PACKET_PAYLOAD_LENGTH_OFFSET, MAX_FRAGMENT_PAYLOAD + 1);
  Bytes negative_length = Packet(3, "");
  StoreI32(negative_length.data() + PACKET_PAYLOAD_LENGTH_OFFSET, -16);

  for (const Bytes& damaged : {bad_checksum, bad_length, negative_length}) {
    Collector c;
    // Each damaged packet is skipped, and the good packet behind it, with sequence 9, is still
    // found.
    c.Feed(damaged + Packet(9, "payload!"));
    EXPECT_EQ(c.sequences, std::vector<int32_t>{9});
  }
}

TEST(PacketStream, EverySplitPointGivesTheSamePackets) {
  const Bytes stream = "xx" + Packet(1, "first payload...") + Packet(2, "") + Packet(3, "third");
  // The cut runs from 0 to the full size, so the split falls inside the garbage, the magic, each
  // header and each payload.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Collector c;
    c.Feed(std::string_view(stream).substr(0, cut));
    c.Feed(std::string_view(stream).substr(cut));
    EXPECT_EQ(c.sequences, (std::vector<int32_t>{1, 2, 3})) << "cut at " << cut;
  }
}

TEST(PacketStream, OneByteReadsFindEveryPacket) {
  // Three magic bytes between the packets must not swallow the second packet.
  const Bytes stream = Packet(1, "abcd") + "QSC" + Packet(2, "efgh");
  Collector c;
  for (char byte : stream) c.Feed(std::string_view(&byte, 1));
  EXPECT_EQ(c.sequences, (std::vector<int32_t>{1, 2}));
}

TEST(PacketStream, RejectedPacketDropsItsHeaderAndTheNextIsFound) {
  Collector c;
  c.verdict = Verdict::kRejected;
  c.Feed(Packet(1, "abcdefgh") + Packet(2, "ijklmnop"));
  // The search resumes inside the rejected packet: its payload holds no magic.
  EXPECT_EQ(c.sequences, (std::vector<int32_t>{1, 2}));
}

TEST(PacketStream, BytesWithoutMagicAreNotHoarded) {
  Collector c;
  // 200,000 bytes without magic are discarded rather than buffered.
  const std::string noise(100000, 'z');
  c.Feed(noise);
  // Only the trailing bytes that could start a magic are kept, fewer than its length.
  c.Feed(noise + "QSCPK");  // a magic split across reads survives
  EXPECT_LT(c.stream.Buffered(), PACKET_MAGIC_LENGTH);
  // The packet minus its first five bytes completes the magic kept from the previous feed.
  c.Feed(Packet(4, "abcd").substr(5));
  EXPECT_EQ(c.sequences, std::vector<int32_t>{4});
}

TEST(PacketStream, EmptyFeedTakesNothing) {
  PacketStream stream;
  // An empty feed reports false.
  EXPECT_FALSE(stream.Feed("", [](const PacketHeader&, std::string_view, std::string_view) {
    return Verdict::kHandled;
  }));
}

}  // namespace
}  // namespace qs
