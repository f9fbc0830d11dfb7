// What the data stream transport asks of the HTTP tunnel when the connection manager is in
// HTTP mode: a writer thread that POSTs each outgoing block and a reader thread that polls for
// incoming bytes and posts them to the completion queue.
#pragma once

#include <string_view>

namespace qs {

// Thread-safe. Owned by the session client; lives until after StopTunnel.
class TunnelPort {
 public:
  virtual ~TunnelPort() = default;
  // Starts the writer thread if it does not run yet (it then waits for data).
  virtual void StartTunnelWriter() = 0;
  // Hands one block to the writer; returns once the writer has taken its copy. The outcome is
  // reported to the packet layer with SendDone, or the batch is sent again after a reconnect.
  virtual void HandToTunnelWriter(std::string_view data) = 0;
  // Starts the reader thread if it does not run yet.
  virtual void StartTunnelReader() = 0;
  // Called on the completion worker once a posted chunk has been fed to the packet stream.
  virtual void TunnelChunkConsumed() = 0;
  // Ends both threads and waits for them.
  virtual void StopTunnel() = 0;
};

}  // namespace qs
