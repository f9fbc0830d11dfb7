// The session client: starts the networking components in order, obtains the session ID,
// asks the relay for the required program version, joins (receiving the session key and this
// client's role), opens the packet channel to the other participant, and keeps the session
// alive with an event long-poll thread and a keep-alive thread until it is closed. It owns the
// whole transport: the relay data stream, the HTTP tunnel that carries it where direct TCP is
// blocked, and the client-to-client link that takes it over where a peer accepts one.
#pragma once

#include <atomic>
#include <chrono>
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
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/net/completion_backend.h"
#include "core/net/connection_manager.h"
#include "core/net/http_client.h"
#include "core/net/http_tunnel.h"
#include "core/net/peer_link.h"
#include "core/net/relay_exchange.h"
#include "core/net/relay_records.h"
#include "core/net/socket_port.h"
#include "core/net/stream_transport.h"
#include "core/net/tunnel_port.h"
#include "core/session/packet_layer.h"
#include "core/ui/localized_texts.h"
#include "core/ui/ui_port.h"
#include "core/update/program_updater.h"

namespace qs {

// Results of ConnectSession and JoinSession.
constexpr int32_t CONNECT_UPDATED = -2;  // a newer version was started; end at once
constexpr int32_t CONNECT_NO_SESSION = 0;
constexpr int32_t CONNECT_JOINED = -1;

// Texts of table A the session client shows.
constexpr TextId TEXT_CONNECTION_FAILED = 8;
constexpr TextId TEXT_INVALID_SESSION_ID = 10;
constexpr TextId TEXT_CONNECTING_SESSION = 31;
constexpr TextId TEXT_CONNECTING_EVENTS = 32;
constexpr TextId TEXT_RETRIEVING_CLIENTS = 33;
constexpr TextId TEXT_SHUTTING_DOWN = 36;

constexpr std::string_view NO_OTHER_CLIENT_TEXT = "No other client in that session";
// The longest the leave at the end waits for the relay's answer.
constexpr std::chrono::milliseconds LEAVE_ANSWER_LIMIT{5000};
constexpr std::string_view SESSION_CLOSED_REASON = "Server has closed the session.";

// What the session client takes from its platform. Every reference must outlive the client.
struct SessionClientPorts {
  SocketPort& Sockets;
  HttpClient& Http;
  UiPort& Ui;
  ProgramUpdater& Updater;  // the update to the version the relay requires
  // The platform's completion backend (completion port, else the emulation); null when the
  // system queue cannot be created.
  std::function<std::unique_ptr<CompletionBackend>()> MakeCompletionBackend;
  std::function<void()> PrepareWorker;  // runs first on the completion worker
  std::function<bool()> ShiftKeyDown;   // held Shift sends the transfer log to a file
};

struct SessionClientOptions {
  ConnectionManagerOptions Connection;
  // The client-to-client link to the peer's link port (tried once both are in the session).
  bool UsePeerLink = true;
  PeerLinkOptions PeerLink;
  std::string Caption;  // gCaption, of the failure message boxes
  std::chrono::milliseconds KeepAliveInterval{20000};
  PacketLayerOptions Packets;  // its ensure_keep_alive is the client's own
};

// One client's session. InitSessionClient, ConnectSession and CloseSessionClient run on one
// controlling thread (the main thread); the event and keep-alive threads run beside it and
// read the identity under the session lock, as do the accessors. Lifetime: the run state,
// cipher, key exchange, texts and ports outlive the client; the destructor closes a client
// that was started and not closed.
class SessionClient {
 public:
  SessionClient(SessionClientPorts ports, RunState& run, SessionCipher& cipher, KeyExchange& keys,
                const LocalizedTexts& texts, SessionClientOptions options);
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Brings up the HTTP session, the event thread, the packet layer and the completion queue.
  // Called once; false when a step failed.
  bool InitSessionClient(ReceiveCallback on_receive);
  // Joins (asking for the number when `session_id` is 0) and starts reading the peer's stream.
  int32_t ConnectSession(int32_t session_id);
  int32_t JoinSession(int32_t session_id);
  // Leaves the session and stops everything the client started.
  void CloseSessionClient();

  // Puts another link in place of the client's own (null: none), before ConnectSession; the
  // link must outlive the client's completion queue.
  void SetPeerLink(PeerLinkPort* peer_link) { transport_.SetPeerLink(peer_link); }
  HttpTunnel& Tunnel() { return tunnel_; }
  PeerLink& OwnPeerLink() { return peer_link_; }

  RelayIdentity Identity() const;
  int32_t JoinFlags() const;
  ParticipantList Participants() const;
  std::string LastSessionError() const;
  bool KeepAliveStarted() const { return keep_alive_started_; }

  PacketLayer& Packets() { return layer_; }
  ConnectionManager& Connections() { return manager_; }
  RelayExchange& Exchange() { return exchange_; }
  StreamTransport& Transport() { return transport_; }

 private:
  // One exchange on a connection borrowed for it.
  bool SendRequest(std::string_view request, Bytes& answer, size_t answer_length);
  bool Join();
  bool RequestParticipantList();
  bool RequiredVersionStarted(int32_t session_id);
  void EndSessionByRelay();
  // Leaves the session with the identity of the last join, if it is still registered.
  void LeaveRegistration();
  void EventThread();
  void EnsureKeepAlive();
  void KeepAliveThread();

  SessionClientPorts ports_;
  RunState& run_;
  KeyExchange& keys_;
  const LocalizedTexts& texts_;
  const SessionClientOptions options_;

  ConnectionManager manager_;
  RelayExchange exchange_;
  StreamTransport transport_;
  PacketLayer layer_;
  HttpTunnel tunnel_;    // after the layer: it reports the tunnel's batches to it
  PeerLink peer_link_;

  mutable std::mutex session_lock_;  // the fields below up to the threads
  RelayIdentity identity_;
  bool joined_ = false;        // identity_ is registered at the relay
  uint64_t registration_ = 0;  // counts successful joins
  int32_t join_flags_ = 0;
  ParticipantList participants_;
  std::string last_session_error_;  // gLastSessionError

  Event event_start_;
  std::atomic<bool> event_stop_{false};
  std::thread event_thread_;
  std::atomic<bool> keep_alive_started_{false};
  std::atomic<bool> keep_alive_stop_{false};
  Event keep_alive_wake_;
  std::thread keep_alive_;  // created under the session lock

  bool initialised_ = false;
  bool closed_ = false;
};

}  // namespace qs
