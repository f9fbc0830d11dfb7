#include "core/session/packet_stream.h"

namespace qs {
namespace {

// A rejected packet is dropped up to its header's 43rd byte, so the magic search resumes
// inside it (its payload cannot hold a valid header that the search would take).
constexpr size_t kRejectedDrop = PACKET_HEADER_SIZE - 1;

}  // namespace

bool PacketStream::Feed(std::string_view bytes, const PacketHandler& handle) {
  if (bytes.empty()) return false;
  buffer_.append(bytes);

  const std::string_view magic(PACKET_MAGIC, PACKET_MAGIC_LENGTH);
  size_t start = 0;  // bytes before `start` are consumed
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(start);
    if (!header_pending_) {
      const size_t found = rest.find(magic);
      if (found == std::string_view::npos) {
        // Keep only a tail that may be the beginning of a magic split across reads.
        const size_t keep = rest.size() < PACKET_MAGIC_LENGTH ? rest.size()
                                                              : PACKET_MAGIC_LENGTH - 1;
        start += rest.size() - keep;
        break;
      }
      start += found;
      header_pending_ = true;
      continue;
    }

    PacketHeader header;
    if (!ReadPacketHeader(rest, header)) break;  // wait for the whole header
    size_t drop;
    if (header.PayloadLength < 0 || header.PayloadLength > MAX_FRAGMENT_PAYLOAD) {
      drop = 1;  // bad length: resume the search one byte after the bad magic
    } else {
      const size_t total = PACKET_HEADER_SIZE + static_cast<size_t>(header.PayloadLength);
      if (rest.size() < total) break;  // wait for the payload
      const std::string_view payload =
          rest.substr(PACKET_HEADER_SIZE, static_cast<size_t>(header.PayloadLength));
      if (header.PayloadLength > 0 && header.Checksum != PayloadChecksum(payload)) {
        drop = 1;
      } else {
        const Verdict verdict = handle(header, rest.substr(0, PACKET_HEADER_SIZE), payload);
        drop = verdict == Verdict::kHandled ? total : kRejectedDrop;
      }
    }
    header_pending_ = false;
    start += drop;
  }
  buffer_.erase(0, start);
  return true;
}

}  // namespace qs
