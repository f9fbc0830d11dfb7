// What a byte transport reports to the packet layer above it: the outcome of each batch it was
// given, and the bytes it received. The packet layer implements it; the transports see nothing
// else of the layer.
#pragma once

#include <string_view>

namespace qs {

// The byte streams a transport receives on: each is parsed on its own, since packets may be
// cut anywhere and two streams must never mix in one parser.
constexpr int STREAM_FROM_RELAY = 0;      // the relay's data stream, or the HTTP tunnel
constexpr int STREAM_FROM_PEER_LINK = 1;  // the client-to-client link
constexpr int STREAM_SOURCES = 2;

// Any thread may call; implementations are thread-safe. The sink must outlive the transport's
// last call (the session client stops the transport before the layer goes).
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  // Bytes received on `source` (STREAM_FROM_...), in order; false when the layer refused them
  // (stopped).
  virtual bool FeedPacketStream(std::string_view bytes, int source) = 0;
  // The batch handed to PacketTransport::SendStreamData was written.
  virtual void SendDone() = 0;
  // It was not; the layer asks the transport to reconnect, then sends it again.
  virtual void SendFailed() = 0;
  // It was lost after the transport's own reconnect step already ran: send it again at once.
  virtual void ResendBatch() = 0;
};

}  // namespace qs
