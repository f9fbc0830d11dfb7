// What the data stream transport asks of the client-to-client link: two sockets straight to
// the peer, one per direction, that carry the packet stream instead of the relay when both are up.
#pragma once

#include <cstdint>

#include "core/net/socket_port.h"

namespace qs {

// Thread-safe. Owned by the session client; outlives the transport's completion queue.
class PeerLinkPort {
 public:
  virtual ~PeerLinkPort() = default;
  // True when both sockets are open, trying to open missing ones first.
  virtual bool IsPeerLinkUp() = 0;
  virtual SocketHandle PeerSendSocket() const = 0;
  virtual SocketHandle PeerReceiveSocket() const = 0;
  // An operation on `socket`, the socket of `channel` (CHANNEL_SEND or CHANNEL_RECEIVE) when it
  // started, failed: closes it if it still is that channel's socket. One opened since, which a
  // late failure of an old operation knows nothing of, stays open.
  virtual void ClosePeerSocket(int32_t channel, SocketHandle socket) = 0;
  // Makes operations under way on both sockets end (at shutdown).
  virtual void InterruptPeerSockets() = 0;
};

}  // namespace qs
