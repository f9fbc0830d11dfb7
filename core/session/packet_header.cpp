/*
 * Writes and parses the fixed 44-byte packet header and builds whole packets. BuildPacket derives
 * PayloadLength and Checksum from the payload, then StorePacketHeader writes the magic and each
 * field at its fixed offset. ReadPacketHeader is the inverse: it checks only the size and the
 * magic, and copies every field as it stands.
 */
#include "core/session/packet_header.h"

namespace qs {

uint32_t PayloadChecksum(std::string_view bytes) {
  uint32_t sum = 0;
  // The count of whole words truncates. For 10 bytes, words is 2, so bytes 8 and 9 never enter the
  // sum. The uint32_t addition wraps modulo 2^32.
  const size_t words = bytes.size() / 4;
  for (size_t i = 0; i < words; ++i) sum += LoadU32(bytes.data() + 4 * i);
  return sum;
}

void StorePacketHeader(const PacketHeader& header, void* out) {
  auto* p = static_cast<unsigned char*>(out);
  std::memcpy(p, PACKET_MAGIC, PACKET_MAGIC_LENGTH);
  StoreI32(p + PACKET_KIND_OFFSET, header.Kind);
  StoreI32(p + PACKET_SEQUENCE_OFFSET, header.Sequence);
  StoreI32(p + PACKET_SOURCE_OFFSET, header.Source);
  StoreI32(p + PACKET_DESTINATION_OFFSET, header.Destination);
  StoreU32(p + PACKET_CHECKSUM_OFFSET, header.Checksum);
  StoreI32(p + PACKET_PAYLOAD_LENGTH_OFFSET, header.PayloadLength);
  StoreI32(p + PACKET_CHANNEL_OFFSET, header.Channel);
  StoreI32(p + PACKET_FRAGMENT_INDEX_OFFSET, header.FragmentIndex);
  StoreI32(p + PACKET_FRAGMENT_COUNT_OFFSET, header.FragmentCount);
}

bool ReadPacketHeader(std::string_view bytes, PacketHeader& out) {
  if (bytes.size() < PACKET_HEADER_SIZE) return false;
  if (bytes.substr(0, PACKET_MAGIC_LENGTH) != std::string_view(PACKET_MAGIC, PACKET_MAGIC_LENGTH)) {
    return false;
  }
  const char* p = bytes.data();
  out.Kind = LoadI32(p + PACKET_KIND_OFFSET);
  out.Sequence = LoadI32(p + PACKET_SEQUENCE_OFFSET);
  out.Source = LoadI32(p + PACKET_SOURCE_OFFSET);
  out.Destination = LoadI32(p + PACKET_DESTINATION_OFFSET);
  out.Checksum = LoadU32(p + PACKET_CHECKSUM_OFFSET);
  out.PayloadLength = LoadI32(p + PACKET_PAYLOAD_LENGTH_OFFSET);
  out.Channel = LoadI32(p + PACKET_CHANNEL_OFFSET);
  out.FragmentIndex = LoadI32(p + PACKET_FRAGMENT_INDEX_OFFSET);
  out.FragmentCount = LoadI32(p + PACKET_FRAGMENT_COUNT_OFFSET);
  return true;
}

// The header is taken by value, so the caller's copy keeps its own PayloadLength and Checksum.
Bytes BuildPacket(PacketHeader header, std::string_view payload) {
  header.PayloadLength = static_cast<int32_t>(payload.size());
  header.Checksum = PayloadChecksum(payload);
  // The buffer is zero-filled and sized for header plus payload. A 16000-byte fragment gives a
  // 16044-byte packet.
  Bytes packet(PACKET_HEADER_SIZE + payload.size(), '\0');
  StorePacketHeader(header, packet.data());
  // An empty payload skips the copy, since its data() need not point anywhere.
  if (!payload.empty()) {
    std::memcpy(packet.data() + PACKET_HEADER_SIZE, payload.data(), payload.size());
  }
  return packet;
}

}  // namespace qs
