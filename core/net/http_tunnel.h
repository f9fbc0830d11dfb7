// The packet stream over HTTP, for clients that reach the relay only through port 80 and the
// system proxy: a writer thread POSTs each outgoing block (request 7 in the URL, the raw bytes
// as body) and a reader thread long-polls with GETs (request 8 in the URL) and posts each body
// to the completion queue, so that received bytes reach the packet stream on the worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/byte_order.h"
#include "core/base/event.h"
#include "core/base/run_state.h"
#include "core/net/completion_queue.h"
#include "core/net/connection_manager.h"
#include "core/net/http_client.h"
#include "core/net/relay_exchange.h"
#include "core/net/relay_records.h"
#include "core/net/tunnel_port.h"
#include "core/ui/ui_port.h"

namespace qs {

// Body chunk size of both threads' reads.
constexpr int32_t TUNNEL_READ_CHUNK = 32768;
// Request flags of every tunnel request: bypass caches, keep the connection for the next one.
constexpr uint32_t TUNNEL_REQUEST_FLAGS =
    HTTP_FLAG_RELOAD | HTTP_FLAG_NO_CACHE | HTTP_FLAG_KEEP_CONNECTION;

// How the writer reports the fate of a block to the packet layer.
struct TunnelBatchHooks {
  std::function<void()> SendDone;     // the block was delivered
  std::function<void()> ResendBatch;  // the block was lost and a reconnect allowed: send again
};

// One client's tunnel. Threads: the writer runs from the first StartTunnelWriter, the reader
// from the first StartTunnelReader, both until StopTunnel or until they give up (a refused
// reconnect, a request that cannot be made, declined credentials), which ends the session.
// HandToTunnelWriter is called by the packet layer's sender, one block at a time;
// TunnelChunkConsumed by the completion worker. Lifetime: the manager, exchange, queue, ports
// and run state outlive it; StopTunnel (also run by the destructor) waits for both threads.
class HttpTunnel final : public TunnelPort {
 public:
  HttpTunnel(ConnectionManager& manager, RelayExchange& exchange, CompletionQueue& queue,
             UiPort& ui, RunState& run, std::function<RelayIdentity()> identity,
             TunnelBatchHooks hooks);
  ~HttpTunnel() override;
  HttpTunnel(const HttpTunnel&) = delete;
  HttpTunnel& operator=(const HttpTunnel&) = delete;

  void StartTunnelWriter() override;
  // Returns once the writer has copied `data`, or at once when the writer has ended or the
  // tunnel is stopping (the block then stays unsent; the session is ending).
  void HandToTunnelWriter(std::string_view data) override;
  void StartTunnelReader() override;
  void TunnelChunkConsumed() override { consumed_.Set(); }
  void StopTunnel() override;

 private:
  // kStop: the user declined the login (logged); kExit: the tunnel is stopping (logged).
  enum class SendOutcome { kAnswered, kRetry, kStop, kExit };

  void TunnelReader();
  void TunnelWriter();
  void OnThreadEnd();

  // Opens a connection to the tunnel host and publishes it in `shared` for StopTunnel.
  std::unique_ptr<HttpConnection> Connect(HttpConnection*& shared);
  // Closes `connection` and withdraws it from `shared`.
  void Disconnect(std::unique_ptr<HttpConnection>& connection, HttpConnection*& shared);
  // Logs the failure, closes `connection` and withdraws it from `shared`.
  void DisconnectAfterFailure(std::unique_ptr<HttpConnection>& connection,
                              HttpConnection*& shared);
  // A tunnel request carrying `record` in its object name, or null (logged).
  std::unique_ptr<HttpRequest> OpenTunnelRequest(HttpConnection& connection,
                                                 std::string_view verb, std::string_view record);
  // Sends `request` until it is answered with 200 or given up; answers 401 and 407 with
  // credentials from the user. `exit_text` is logged when the tunnel stops meanwhile.
  SendOutcome SendUntilAnswered(HttpRequest& request, std::string_view body,
                                std::string_view exit_text);
  // The whole body, logging each chunk; false when a read failed or the body is too long.
  static bool ReadBody(HttpRequest& request, Bytes& body);
  // The reconnect wait; false (logged) when refused or the tunnel is stopping.
  bool Reconnect();
  // The writer's reconnect step: false when refused; when allowed the batch goes out again.
  bool ReconnectForWriter();
  // The writer's hand-over side: the block handed over, or false when there is none.
  bool TakeBlock(Bytes& block);

  ConnectionManager& manager_;
  RelayExchange& exchange_;
  CompletionQueue& queue_;
  UiPort& ui_;
  RunState& run_;
  const std::function<RelayIdentity()> identity_;
  const TunnelBatchHooks hooks_;

  std::atomic<bool> exit_{false};  // gTunnelExit

  std::mutex threads_lock_;  // starting and joining the threads
  std::thread reader_;
  std::thread writer_;

  std::mutex connections_lock_;  // the two handles below, against StopTunnel's Abort
  HttpConnection* read_connection_ = nullptr;   // gTunnelReadConnection
  HttpConnection* write_connection_ = nullptr;  // gTunnelWriteConnection

  // Hand-over slot between HandToTunnelWriter and the writer.
  std::mutex hand_over_lock_;  // one handing thread at a time
  std::mutex slot_lock_;       // the fields below
  std::string_view slot_;
  bool slot_full_ = false;
  bool writer_ended_ = false;
  Event data_ready_;
  Event data_taken_;

  Event consumed_;  // the worker delivered the reader's last chunk
};

}  // namespace qs
