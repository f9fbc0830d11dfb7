/*
 * Connects the client to the relay and decides what happens when that connection is lost.
 * ConnectToRelay tries a direct TCP socket through OpenTcpConnection, which resolves names through
 * a one-entry cache, and otherwise falls back to an HTTP connection handle; the handle that opens
 * is attached to the caller's pool slot. The transport chosen is kept in transport_mode_, so once
 * HTTP has been tried later calls go straight to it. RequestReconnect allows a retry only after
 * some TCP connect has succeeded and while the attempt budget lasts; ResetReconnectCount restores
 * that budget. A probe thread, started and stopped on demand, opens and closes a TCP connection to
 * the relay's HTTP port at each interval.
 */
#include "core/net/connection_manager.h"

#include <algorithm>
#include <string>

#include "core/diag/transfer_log.h"
#include "core/ui/localized_texts.h"

namespace qs {
namespace {

// How often a reconnect wait looks whether the client is closing.
constexpr std::chrono::milliseconds kStopPollInterval{50};

// Keeps at most MAX_HOST_LENGTH - 1 characters (63), leaving room for the NUL the header counts in
// that limit; shorter hosts pass unchanged.
std::string CutHost(std::string_view host) {
  return std::string(host.substr(0, MAX_HOST_LENGTH - 1));
}

}  // namespace

RelayHosts ChooseRelayHosts(std::string_view override_host, std::string_view block_relay_host,
                            std::string_view block_tunnel_host) {
  // An override replaces both hosts, and the empty tunnel host makes OpenTunnelConnection use the
  // relay host.
  if (!override_host.empty()) return {CutHost(override_host), std::string()};
  return {CutHost(block_relay_host), CutHost(block_tunnel_host)};
}

ConnectionManager::ConnectionManager(SocketPort& sockets, HttpClient& http, UiPort& ui,
                                     RunState& run, const LocalizedTexts& texts,
                                     ConnectionManagerOptions options)
    : sockets_(sockets), http_(http), ui_(ui), run_(run), texts_(texts),
      options_(std::move(options)), pool_(sockets) {}

ConnectionManager::~ConnectionManager() {
  StopRelayProbe();
  // The probe thread is joined first because it calls OpenTcpConnection on this object.
  // ExitConnectionPool returns at once on a second call, so the pool's own destructor does nothing
  // more.
  pool_.ExitConnectionPool();
}

bool ConnectionManager::ConnectToRelay(PooledConnection& connection) {
  WriteLog("Connect: Establishing server connection ...");
  // Serialises concurrent connects so each one reads and updates transport_mode_ without another
  // changing it midway.
  std::lock_guard<std::mutex> lock(manager_lock_);
  if (transport_mode_ != TRANSPORT_HTTP) {
    WriteLog("Trying direct.");
    const SocketHandle socket =
        OpenTcpConnection(options_.Hosts.Relay, options_.DirectPort,
                          static_cast<int32_t>(options_.DirectConnectTimeout.count()));
    if (socket != INVALID_SOCKET_HANDLE) {
      WriteLog("Succeeded. Connected directly to server.");
      transport_mode_ = TRANSPORT_DIRECT;
      pool_.AttachSocket(connection, socket);
      return true;
    }
    // Reached only with TRANSPORT_DIRECT or TRANSPORT_NONE; with NONE, direct TCP has never
    // worked, so the failure is taken as a blocked port and HTTP is tried.
    if (transport_mode_ == TRANSPORT_DIRECT) {
      // Direct TCP worked before: the relay is unreachable for now, the port is not blocked.
      WriteLog("Failed.");
      return false;
    }
  }
  WriteLog("Failed. Trying HTTP...");
  std::string error;
  std::unique_ptr<HttpConnection> http = http_.Connect(options_.Hosts.Relay, options_.HttpPort, error);
  // Set before the result is known: after the first HTTP attempt, even a failed one, direct TCP is
  // not tried again, because DIRECT is only set inside the branch that HTTP mode skips.
  transport_mode_ = TRANSPORT_HTTP;
  if (http == nullptr) {
    WriteLog("Failed: " + error);
    connection.Port = HTTP_PORT;
    return false;
  }
  WriteLog("Succeeded.");
  pool_.AttachHttp(connection, std::move(http));
  return true;
}

std::optional<Ipv4Address> ConnectionManager::ResolveCached(std::string_view host) {
  std::lock_guard<std::mutex> lock(host_cache_lock_);
  // A different host replaces the single entry, and a failed lookup is cached too, so the same
  // host is not looked up again until another one is asked for.
  if (!host_cached_ || host != cached_host_) {
    cached_host_ = std::string(host);
    cached_address_ = sockets_.ResolveIpv4(host);
    host_cached_ = true;
  }
  return cached_address_;
}

SocketHandle ConnectionManager::OpenTcpConnection(std::string_view host, uint16_t port,
                                                  int32_t timeout_ms) {
  WriteLog("Trying to connect to: " + std::string(host) + ":" + std::to_string(port));
  int32_t error = 0;
  const SocketHandle socket = sockets_.CreateTcpSocket(error);
  if (socket == INVALID_SOCKET_HANDLE) {
    WriteLog("Failed to create socket: " + std::to_string(error));
    return INVALID_SOCKET_HANDLE;
  }
  const std::optional<Ipv4Address> address = ResolveCached(host);
  WriteLog(address ? "Resolved to: " + DottedAddress(*address) : std::string("Could not resolve."));
  // An unresolved name is not connected to at all: the null address would reach this machine.
  if (!address || !sockets_.ConnectSocket(socket, *address, port, std::max(timeout_ms, 0), error)) {
    WriteLog("Could not connect: " + std::to_string(address ? error : 0));
    sockets_.Close(socket);
    return INVALID_SOCKET_HANDLE;
  }
  WriteLog("Successfully connected.");
  // Every successful connect counts, including those of the relay probe, and RequestReconnect
  // refuses to retry until one has happened.
  has_connected_ = true;
  return socket;
}

std::unique_ptr<HttpConnection> ConnectionManager::OpenTunnelConnection(std::string& error) {
  const std::string& host =
      options_.Hosts.Tunnel.empty() ? options_.Hosts.Relay : options_.Hosts.Tunnel;
  return http_.Connect(host, options_.HttpPort, error);
}

bool ConnectionManager::RequestReconnect() {
  WriteLog("Reconnect signalled.");
  if (run_.gShuttingDown || stop_reconnecting_) return false;
  if (!has_connected_) {
    WriteLog("Failed. Never connected.");
    return false;
  }
  // The count is raised only when a wait starts, so with the default budget of 16 the seventeenth
  // call after a reset ends the session.
  if (reconnect_attempts_ >= options_.MaxReconnectAttempts) {
    WriteLog("Reconnect failed. Already too many attempts.");
    ReportConnectionFailed();
    return false;
  }
  WriteLog("Sleeping ...");
  ui_.ShowStatus(texts_.TextA(TEXT_CONNECTION_LOST), &cancel_);
  ++reconnect_attempts_;
  bool cancelled = false;
  const auto deadline = std::chrono::steady_clock::now() + options_.ReconnectWait;
  // Waits in slices of at most 50 ms so that StopReconnecting is noticed within one slice; the
  // default 5000 ms wait takes about 100 slices.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (cancel_.WaitFor(std::min(left, kStopPollInterval))) {
      cancelled = true;
      break;
    }
    // A stop returns false without ending the session.
    if (stop_reconnecting_) return false;
  }
  // A cancel from the status window gives up and ends the session; a wait that simply runs out
  // returns true so the caller tries again.
  if (cancelled) ReportConnectionFailed();
  WriteLog("Sleeped.");
  return !cancelled;
}

void ConnectionManager::ResetReconnectCount() {
  // The status window is hidden only when a reconnect wait had shown it, that is, when attempts
  // were counted.
  if (!run_.gShuttingDown && reconnect_attempts_ > 0) {
    WriteLog("Successfully reconnected.");
    ui_.HideStatus();
  }
  reconnect_attempts_ = 0;
}

void ConnectionManager::ReportConnectionFailed() { run_.EndSession(2, "Connection failed."); }

void ConnectionManager::StopReconnecting() { stop_reconnecting_ = true; }

void ConnectionManager::StartRelayProbe() {
  std::lock_guard<std::mutex> lock(probe_lock_);
  // A probe already running is left alone; no second thread starts.
  if (probe_.joinable()) return;
  // The stop event is manual-reset and stays set after StopRelayProbe, so it must be cleared or
  // the new thread would exit at once.
  probe_stop_.Reset();
  probe_ = std::thread([this] { RelayProbe(); });
}

void ConnectionManager::StopRelayProbe() {
  std::lock_guard<std::mutex> lock(probe_lock_);
  if (!probe_.joinable()) return;
  probe_stop_.Set();
  probe_.join();
}

void ConnectionManager::RelayProbe() {
  // Waits ProbeInterval (30 s by default) before each attempt and ends as soon as the stop event
  // is set; the timeout of 0 blocks, so a stop is seen only after the current connect returns.
  while (!probe_stop_.WaitFor(options_.ProbeInterval)) {
    const SocketHandle socket = OpenTcpConnection(options_.Hosts.Relay, options_.HttpPort, 0);
    if (socket != INVALID_SOCKET_HANDLE) sockets_.Close(socket);
  }
}

}  // namespace qs
