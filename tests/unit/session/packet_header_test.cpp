/*
 * Checks the fixed 44-byte packet header codec and the payload checksum. StorePacketHeader writes
 * the eight magic bytes and then nine 32-bit fields in little-endian order. ReadPacketHeader
 * parses them back and refuses input that is too short or has the wrong magic. BuildPacket puts a
 * header before the payload and derives that header's length and checksum from the payload.
 */
#include "core/session/packet_header.h"

#include <gtest/gtest.h>

#include <string>

namespace qs {
namespace {

TEST(PacketHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  PacketHeader header;
  header.Kind = PACKET_RESEND;
  header.Sequence = 0x01020304;
  header.Source = 5;
  // Destination -1 is stored as four all-ones bytes and must read back as -1, so the field is
  // signed.
  header.Destination = -1;
  header.Checksum = 0xA1B2C3D4u;
  // 16000 is 0x3E80, so its low byte 0x80 comes first on the wire.
  header.PayloadLength = 16000;
  header.Channel = 128;
  header.FragmentIndex = 7;
  header.FragmentCount = 1000;
  std::string wire(PACKET_HEADER_SIZE, '\0');
  StorePacketHeader(header, wire.data());

  const std::string expected = std::string("QSCPKT10", 8) +
                               std::string("\x02\x00\x00\x00", 4) +   // 8 Kind
                               std::string("\x04\x03\x02\x01", 4) +   // 12 Sequence
                               std::string("\x05\x00\x00\x00", 4) +   // 16 Source
                               std::string("\xFF\xFF\xFF\xFF", 4) +   // 20 Destination
                               std::string("\xD4\xC3\xB2\xA1", 4) +   // 24 Checksum
                               std::string("\x80\x3E\x00\x00", 4) +   // 28 PayloadLength
                               std::string("\x80\x00\x00\x00", 4) +   // 32 Channel
                               std::string("\x07\x00\x00\x00", 4) +   // 36 FragmentIndex
                               std::string("\xE8\x03\x00\x00", 4);    // 40 FragmentCount
  EXPECT_EQ(wire, expected);

  PacketHeader read;
  ASSERT_TRUE(ReadPacketHeader(wire, read));
  EXPECT_EQ(read.Kind, header.Kind);
  EXPECT_EQ(read.Sequence, header.Sequence);
  EXPECT_EQ(read.Destination, -1);
  EXPECT_EQ(read.Checksum, header.Checksum);
  EXPECT_EQ(read.FragmentCount, 1000);
}

TEST(PacketHeader, ReadRefusesShortInputAndWrongMagic) {
  std::string wire(PACKET_HEADER_SIZE, '\0');
  StorePacketHeader(PacketHeader{}, wire.data());
  PacketHeader read;
  // 43 bytes is one short of a full header, so reading must fail rather than parse part of a
  // header.
  EXPECT_FALSE(ReadPacketHeader(std::string_view(wire).substr(0, 43), read));
  // Turns the last magic byte from '0' to '1' and leaves the rest of the header intact.
  wire[7] = '1';
  EXPECT_FALSE(ReadPacketHeader(wire, read));
}

TEST(PacketHeader, BuildPacketFillsLengthAndChecksum) {
  // The default header leaves length and checksum unset, so BuildPacket must fill both from the
  // eight payload bytes.
  const Bytes packet = BuildPacket(PacketHeader{}, "ABCDEFGH");
  PacketHeader read;
  ASSERT_TRUE(ReadPacketHeader(packet, read));
  EXPECT_EQ(read.PayloadLength, 8);
  EXPECT_EQ(read.Checksum, PayloadChecksum("ABCDEFGH"));
  EXPECT_EQ(packet.substr(PACKET_HEADER_SIZE), "ABCDEFGH");
}

TEST(PayloadChecksum, SumsWholeLittleEndianWordsOnly) {
  struct Case {
    std::string bytes;
    uint32_t sum;
  };
  // For the last case, 0xFFFFFFFF + 2 = 0x100000001, and keeping the low 32 bits gives 1.
  const Case cases[] = {
      {"", 0},
      {"\x01\x02\x03", 0},                                  // no whole word
      {std::string("\x01\x02\x03\x04", 4), 0x04030201u},
      {std::string("\x01\x00\x00\x00\xFF", 5), 1},         // trailing byte left out
      {std::string("\xFF\xFF\xFF\xFF\x02\x00\x00\x00", 8), 1},  // wraps modulo 2^32
  };
  // Only the byte count is printed on failure, since the bytes themselves may not be printable.
  for (const Case& c : cases) EXPECT_EQ(PayloadChecksum(c.bytes), c.sum) << c.bytes.size();
}

}  // namespace
}  // namespace qs
