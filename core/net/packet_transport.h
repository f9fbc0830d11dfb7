// What the packet layer needs from the byte transport below it (relay data stream, HTTP
// tunnel or client-to-client link).
#pragma once

#include <string_view>

namespace qs {

// The transport moves opaque batches to the peer and received bytes into the layer's
// FeedPacketStream (PacketSink). Every SendStreamData call is answered by exactly one SendDone,
// SendFailed or ResendBatch (the transport found the batch lost and needs no reconnect wait
// before it goes again) on the sink, from any thread, also from inside SendStreamData.
// The layer calls SendStreamData from its sender thread or a flushing thread, one batch at a
// time; it must not wait for the thread that feeds the stream, which may be waiting for the
// sender. The transport must outlive the layer's StopPacketLayer.
class PacketTransport {
 public:
  virtual ~PacketTransport() = default;

  // Starts writing `batch` (the transport copies what it keeps). True when it is on its way.
  virtual bool SendStreamData(std::string_view batch) = 0;

  // After a failed write: true to try again now, false to give up (the session is ending).
  virtual bool RequestReconnect() = 0;

  // Stops the delivery of received bytes until ResumeWorker; returns once it has stopped,
  // or false at once when the pause could not be requested.
  virtual bool PauseWorker() = 0;
  virtual void ResumeWorker() = 0;

  // Shutdown steps, in this order, around the end of the layer's threads.
  virtual void StopTunnel() = 0;
  virtual void StopCompletionQueue() = 0;
};

}  // namespace qs
