// How this client reaches the relay: host choice, direct TCP first and HTTP for the rest of the
// run when direct TCP fails before it ever connected (a blocked port), the pool of relay
// connections, the reconnect policy every transport failure goes through,
// and the relay probe that runs during a session.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/event.h"
#include "core/base/run_state.h"
#include "core/net/connection_pool.h"
#include "core/net/http_client.h"
#include "core/net/socket_port.h"
#include "core/ui/ui_port.h"

namespace qs {

class LocalizedTexts;

constexpr int32_t TRANSPORT_NONE = 0;
constexpr int32_t TRANSPORT_DIRECT = 2;
constexpr int32_t TRANSPORT_HTTP = 3;

constexpr size_t MAX_HOST_LENGTH = 64;  // gRelayHost and gTunnelHost, NUL included
constexpr int32_t MAX_RECONNECT_ATTEMPTS = 16;
constexpr int TEXT_CONNECTION_LOST = 35;  // table A: "Connection lost. Trying again ..."

struct RelayHosts {
  std::string Relay;   // gRelayHost
  std::string Tunnel;  // gTunnelHost; empty when the command line named the relay
};
// The "/server:" override when given (the tunnel host then stays empty), else the two hosts of
// the settings block; each cut to 63 characters.
RelayHosts ChooseRelayHosts(std::string_view override_host, std::string_view block_relay_host,
                            std::string_view block_tunnel_host);

struct ConnectionManagerOptions {
  RelayHosts Hosts;
  uint16_t DirectPort = 4663;  // "/port:"
  uint16_t HttpPort = 80;      // "/httpport:"
  std::chrono::milliseconds DirectConnectTimeout{1000};
  std::chrono::milliseconds ReconnectWait{5000};
  int32_t MaxReconnectAttempts = MAX_RECONNECT_ATTEMPTS;
  std::chrono::milliseconds ProbeInterval{30000};
};

// One client's connection manager. Thread-safe: ConnectToRelay is serialised by the manager
// lock; RequestReconnect may run on several threads at once, each waiting on its own for the
// shared cancel event. The ports, run state and texts must outlive it; the probe thread is
// stopped by StopRelayProbe or the destructor.
class ConnectionManager {
 public:
  ConnectionManager(SocketPort& sockets, HttpClient& http, UiPort& ui, RunState& run,
                    const LocalizedTexts& texts, ConnectionManagerOptions options);
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // Opens a relay connection for `connection`: direct first (unless HTTP has been chosen), else
  // an HTTP connection handle. True when the slot has an open handle.
  bool ConnectToRelay(PooledConnection& connection);
  // A connected socket to host:port, or INVALID_SOCKET_HANDLE. timeout_ms 0 blocks.
  SocketHandle OpenTcpConnection(std::string_view host, uint16_t port, int32_t timeout_ms);
  // An HTTP connection handle to the tunnel host (the relay host when none is configured).
  std::unique_ptr<HttpConnection> OpenTunnelConnection(std::string& error);

  PooledConnection* AcquireConnection() { return pool_.AcquireConnection(); }
  void ReleaseConnection(PooledConnection* connection) { pool_.ReleaseConnection(connection); }
  ConnectionPool& Pool() { return pool_; }

  // After a transport failure: true to try again now, false to give up.
  bool RequestReconnect();
  void ResetReconnectCount();
  // Ends the session: the connection is lost for good.
  void ReportConnectionFailed();
  // What the status window's cancel button does: ends one reconnect wait.
  void CancelReconnect() { cancel_.Set(); }
  // The client is closing: reconnect waits end at once and later ones are refused.
  void StopReconnecting();

  void StartRelayProbe();
  void StopRelayProbe();

  int32_t TransportMode() const { return transport_mode_.load(); }
  bool HasConnected() const { return has_connected_.load(); }
  void SetHasConnected() { has_connected_ = true; }
  int32_t ReconnectAttempts() const { return reconnect_attempts_.load(); }
  const ConnectionManagerOptions& Options() const { return options_; }

 private:
  std::optional<Ipv4Address> ResolveCached(std::string_view host);
  void RelayProbe();

  SocketPort& sockets_;
  HttpClient& http_;
  UiPort& ui_;
  RunState& run_;
  const LocalizedTexts& texts_;
  const ConnectionManagerOptions options_;
  ConnectionPool pool_;

  std::mutex manager_lock_;  // ConnectToRelay and TransportMode changes
  std::atomic<int32_t> transport_mode_{TRANSPORT_NONE};
  std::atomic<bool> has_connected_{false};        // gHasConnected
  std::atomic<int32_t> reconnect_attempts_{0};    // gReconnectAttempts
  std::atomic<bool> stop_reconnecting_{false};
  Event cancel_;                                  // reconnect cancel event, auto-reset

  std::mutex host_cache_lock_;
  std::string cached_host_;
  bool host_cached_ = false;
  std::optional<Ipv4Address> cached_address_;

  std::mutex probe_lock_;
  std::thread probe_;
  Event probe_stop_{Event::Reset::kManual};
};

}  // namespace qs
