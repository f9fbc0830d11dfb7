// Finds checked packets in the received byte stream of the peer link.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/session/packet_header.h"

namespace qs {

// Collects received bytes and hands every complete packet with a valid length and checksum to
// a handler, resynchronising on the magic after damage. Bytes that cannot start a packet are
// discarded at once, so the buffer never holds more than one packet plus the latest block.
// Not thread-safe: its owner serialises Feed calls (the packet layer's stream lock).
class PacketStream {
 public:
  enum class Verdict { kHandled, kRejected };
  // Called for each found packet with its header and payload (PayloadLength bytes).
  using PacketHandler =
      std::function<Verdict(const PacketHeader& header, std::string_view raw_header,
                            std::string_view payload)>;

  // Appends `bytes` and handles every packet now complete. False when nothing was given.
  bool Feed(std::string_view bytes, const PacketHandler& handle);

  size_t Buffered() const { return buffer_.size(); }
  void Clear() { buffer_.clear(); }

 private:
  Bytes buffer_;  // starts at the pending header, or holds at most a partial magic
  bool header_pending_ = false;
};

}  // namespace qs
