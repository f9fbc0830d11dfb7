// The small I/O interface between the relay's session logic and its transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/byte_order.h"
#include "relay/core/stream_queue.h"
#include "relay/core/wire.h"

namespace qs::relay {

enum class Transport { kDirect, kHttp };

// Where a request came from.
struct SourceAddress {
  std::string key;         // rate-limit key: the IPv4 address, or the /64 of an IPv6 address
  std::string text;        // the full address, for logs and the admin API
  Ipv4Address ipv4{};        // the IPv4 address as the relay sees it (zero for IPv6)
};

enum class RejectReason { kProtocol, kUnknownIdentity, kReplaced, kSessionEnded, kOverloaded };

// One way back to a client: a direct TCP connection (which carries one exchange at a time, or
// after a data read request the read stream) or one HTTP request.
//
// The Relay calls these methods under its lock; implementations only queue the work (they never
// block and never call back into the Relay from inside). A link reports its end to the Relay with
// Relay::OnLinkClosed exactly once; the Relay holds a shared reference while it has business with
// the link.
class RelayLink {
 public:
  virtual ~RelayLink() = default;

  virtual Transport transport() const = 0;
  virtual const SourceAddress& source() const = 0;

  // The answer record of an exchange. Direct: sent raw; HTTP: a 200 reply with base64 body.
  virtual void SendAnswer(Bytes answer) = 0;
  // The acknowledgement of a data write.
  virtual void SendWriteAck() = 0;
  // Bytes of the read stream. Direct: written and reported with Relay::OnStreamSent, after
  // which the next chunk may follow. HTTP: the one reply body of this request (possibly empty).
  virtual void SendStream(StreamChunk chunk) = 0;
  // Ends the link: a direct connection is closed, an HTTP request gets an error status.
  virtual void Reject(RejectReason reason) = 0;
};

}  // namespace qs::relay
