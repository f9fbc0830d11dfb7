// The packet stream's transport: outgoing batches as relay data writes (request 7) and incoming
// bytes from a relay data read stream (request 8), on pooled relay connections with their I/O
// completed through the completion queue. The client-to-client link takes over both directions
// while it is up; in HTTP mode both go through the tunnel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/net/completion_queue.h"
#include "core/net/connection_manager.h"
#include "core/net/packet_sink.h"
#include "core/net/packet_transport.h"
#include "core/net/peer_link_port.h"
#include "core/net/relay_exchange.h"
#include "core/net/relay_records.h"
#include "core/net/socket_port.h"
#include "core/net/tunnel_port.h"

namespace qs {

// How long each operation of a data write may take: writing its bytes, and then waiting for the
// relay's acknowledgement. The relay holds the acknowledgement while the peer's queue is full and
// ends the session once a write has waited 120 s for room (its stall limit); the margin covers
// the relay's checking interval and the way back. A connection that has not answered by then is
// dead. The completion queue enforces it on every backend; socket time-outs play no part.
constexpr std::chrono::milliseconds DATA_WRITE_LIMIT{150000};
constexpr int32_t RELAY_READ_LENGTH = 8192;
constexpr int32_t PEER_READ_LENGTH = 32768;
constexpr int32_t ACK_READ_LENGTH = 1024;
constexpr int32_t WRITE_ACK_LENGTH = 3;  // a data write is acknowledged with at least 3 bytes

// Threads: SendStreamData runs on the packet layer's sender (or flushing) thread, BeginReading
// at session start and on the completion worker, every handler on the worker. The receive
// stream's state is guarded by its own lock. Lifetime: made by the session client before the
// packet layer starts and kept until after StopPacketLayer; the manager, exchange, socket port,
// packet sink, tunnel and peer link must outlive it.
class StreamTransport final : public PacketTransport, public CompletionHandlers {
 public:
  StreamTransport(ConnectionManager& manager, RelayExchange& exchange, SocketPort& sockets,
                  std::function<RelayIdentity()> identity);
  ~StreamTransport() override;
  StreamTransport(const StreamTransport&) = delete;
  StreamTransport& operator=(const StreamTransport&) = delete;

  void SetPacketSink(PacketSink* sink) { layer_ = sink; }
  void SetTunnel(TunnelPort* tunnel) { tunnel_ = tunnel; }
  void SetPeerLink(PeerLinkPort* peer_link) { peer_link_ = peer_link; }
  // Replaces DATA_WRITE_LIMIT (tests); before the first batch.
  void SetWriteLimit(std::chrono::milliseconds limit) { write_limit_ = limit; }

  bool InitCompletionQueue(std::unique_ptr<CompletionBackend> backend,
                           std::function<void()> prepare_worker);
  CompletionQueue& Queue() { return queue_; }

  // A pooled relay connection, connected and tuned for data, or null. With `replace_idle` an
  // idle handle the pool lends is closed and a new connection opened instead.
  PooledConnection* PrepareDataConnection(bool replace_idle = false);
  // Starts the receive stream; false when it could not be started.
  bool BeginReading();
  // No-delay on and no socket time-outs (see DATA_WRITE_LIMIT).
  void TuneSocket(SocketHandle socket);

  // PacketTransport
  bool SendStreamData(std::string_view batch) override;
  bool RequestReconnect() override;
  bool PauseWorker() override { return queue_.PauseWorker(); }
  void ResumeWorker() override { queue_.ResumeWorker(); }
  void StopTunnel() override;
  void StopCompletionQueue() override;

  // CompletionHandlers
  bool OnSendComplete(IoRecord* record, int32_t bytes) override;
  bool OnReceiveComplete(IoRecord* record, int32_t bytes) override;
  bool OnIoFailed(IoRecord* record, int32_t error) override;
  void OnTunnelData(const uint8_t* data, int32_t length) override;

 private:
  static PooledConnection* SlotOf(const IoRecord* record);
  bool StartReading(bool replace_idle);
  bool StartRelayOperation(PooledConnection& slot, int32_t operation, int32_t channel,
                           std::string_view data, int32_t length,
                           std::chrono::milliseconds limit);
  // The data write on `slot` failed: the batch goes again at once on a new connection when the
  // slot's handle was an idle one that had not answered yet, else after the reconnect step
  // (with `take_read_down`, the receive stream is ended too, so that both streams reconnect).
  void FailSend(PooledConnection* slot, bool take_read_down = false);
  void DropSlot(PooledConnection* slot);
  // Ends the receive stream after a failed write, so that both streams reconnect.
  void TakeReadStreamDown();
  // The receive stream on `slot` ended: started again at once on a new connection when the
  // slot's handle was an idle one that had not answered yet, else after the reconnect step.
  void RestartReading(PooledConnection* slot);
  void Feed(const uint8_t* data, int32_t length, int source);
  // Starts reading the link's stream when the link is up and not read yet; true when it is read.
  bool StartPeerLinkRead();
  // The link's read ended (closed or failed): its socket is closed; the relay's stream goes on.
  void EndPeerLinkRead(SocketHandle socket);

  ConnectionManager& manager_;
  RelayExchange& exchange_;
  SocketPort& sockets_;
  const std::function<RelayIdentity()> identity_;
  std::atomic<PacketSink*> layer_{nullptr};  // the packet layer
  std::atomic<TunnelPort*> tunnel_{nullptr};
  std::atomic<PeerLinkPort*> peer_link_{nullptr};
  std::atomic<bool> stopping_{false};
  std::chrono::milliseconds write_limit_ = DATA_WRITE_LIMIT;
  // An idle handle failed a data write: the next batch goes to a new connection.
  std::atomic<bool> replace_idle_write_{false};

  // gReadSocket: the relay slot carrying the receive stream, or the peer link's receive socket;
  // and the slot of the data write under way, so that a stop can end both operations.
  std::mutex slots_lock_;
  PooledConnection* read_slot_ = nullptr;
  bool link_reading_ = false;  // a read on the link's receive socket is under way
  PooledConnection* send_slot_ = nullptr;

  CompletionQueue queue_{*this};  // last: its worker calls into the members above
};

}  // namespace qs
