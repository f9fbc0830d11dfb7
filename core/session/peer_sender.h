// Abstract sender of peer messages, so that dispatchers can be written and
// tested without the packet layer behind them.
#pragma once

#include <string_view>

namespace qs {

// Hands one whole message to the peer on a packet-layer channel.
// Implementations are thread-safe; the interface itself holds no state.
class PeerSender {
 public:
  virtual ~PeerSender() = default;
  // Returns false when the message could not be queued (too large, layer
  // stopped, peer not opened).
  virtual bool SendPeerMessage(int channel, std::string_view bytes) = 0;
};

}  // namespace qs
