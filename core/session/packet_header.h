// The framed packet of the peer stream: the 44-byte header, its limits and the payload checksum.
// All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/byte_order.h"

namespace qs {

constexpr char PACKET_MAGIC[] = "QSCPKT10";  // 8 bytes on the wire, no terminator
constexpr size_t PACKET_MAGIC_LENGTH = 8;
constexpr size_t PACKET_HEADER_SIZE = 44;

constexpr int32_t PACKET_ACK = 1;
constexpr int32_t PACKET_RESEND = 2;
constexpr int32_t PACKET_DATA = 3;  // receivers treat every kind other than 1 and 2 as data

constexpr int32_t MAX_FRAGMENT_PAYLOAD = 16000;
constexpr int32_t MAX_FRAGMENTS = 1000;
constexpr int32_t MAX_CHANNEL = 128;
constexpr int32_t MAX_PEERS = 16;
constexpr int32_t BROADCAST_DESTINATION = -1;

// Offsets of the header fields.
constexpr size_t PACKET_KIND_OFFSET = 8;
constexpr size_t PACKET_SEQUENCE_OFFSET = 12;
constexpr size_t PACKET_SOURCE_OFFSET = 16;
constexpr size_t PACKET_DESTINATION_OFFSET = 20;
constexpr size_t PACKET_CHECKSUM_OFFSET = 24;
constexpr size_t PACKET_PAYLOAD_LENGTH_OFFSET = 28;
constexpr size_t PACKET_CHANNEL_OFFSET = 32;
constexpr size_t PACKET_FRAGMENT_INDEX_OFFSET = 36;
constexpr size_t PACKET_FRAGMENT_COUNT_OFFSET = 40;

struct PacketHeader {
  int32_t Kind = PACKET_DATA;
  int32_t Sequence = 0;
  int32_t Source = 0;
  int32_t Destination = BROADCAST_DESTINATION;
  uint32_t Checksum = 0;
  int32_t PayloadLength = 0;
  int32_t Channel = 0;
  int32_t FragmentIndex = 0;
  int32_t FragmentCount = 0;
};

inline bool IsControlKind(int32_t kind) { return kind == PACKET_ACK || kind == PACKET_RESEND; }

// Sum modulo 2^32 of the n / 4 little-endian words at `bytes`; the last n % 4 bytes are not
// included. 0 for no bytes.
uint32_t PayloadChecksum(std::string_view bytes);

// Writes the magic and every field into the PACKET_HEADER_SIZE bytes at `out`.
void StorePacketHeader(const PacketHeader& header, void* out);

// Reads a header from the front of `bytes`; false when fewer than 44 bytes are given or the
// magic differs. Field values are not checked.
bool ReadPacketHeader(std::string_view bytes, PacketHeader& out);

// Header followed by payload. PayloadLength and Checksum are taken from `payload`.
Bytes BuildPacket(PacketHeader header, std::string_view payload);

}  // namespace qs
