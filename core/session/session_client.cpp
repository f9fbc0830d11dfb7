/*
 * Joins a relay session and keeps the client paired with its peer. The constructor wires the
 * connection manager, request exchange, transport, packet layer, tunnel and optional peer link to
 * each other. InitSessionClient starts the event thread and completion queue, and ConnectSession
 * joins, fetches the participant list and opens the peer before reading starts. Two background
 * threads poll the relay, one for events and one for keep-alives, and each ends the session when a
 * poll for the current registration fails. Identity, participants, flags and the last error are
 * shared under session_lock_.
 */
#include "core/session/session_client.h"

#include <utility>

#include "core/diag/transfer_log.h"

namespace qs {
namespace {

// The hook is the client's EnsureKeepAlive, so the keep-alive thread starts only when the layer
// calls it.
PacketLayerOptions WithKeepAlive(PacketLayerOptions options, std::function<void()> keep_alive) {
  options.ensure_keep_alive = std::move(keep_alive);
  return options;
}

}  // namespace

// The Identity and Participants lambdas read the current values under session_lock_ on every call,
// so they follow later joins. The tunnel's hooks forward to the layer's SendDone and ResendBatch,
// and sockets the peer link opens join the transport's completion queue and are tuned.
SessionClient::SessionClient(SessionClientPorts ports, RunState& run, SessionCipher& cipher,
                             KeyExchange& keys, const LocalizedTexts& texts,
                             SessionClientOptions options)
    : ports_(std::move(ports)), run_(run), keys_(keys), texts_(texts),
      options_(std::move(options)),
      manager_(ports_.Sockets, ports_.Http, ports_.Ui, run, texts, options_.Connection),
      exchange_(manager_, ports_.Sockets, ports_.Ui, run),
      transport_(manager_, exchange_, ports_.Sockets, [this] { return Identity(); }),
      layer_(cipher, run, WithKeepAlive(options_.Packets, [this] { EnsureKeepAlive(); })),
      tunnel_(manager_, exchange_, transport_.Queue(), ports_.Ui, run,
              [this] { return Identity(); },
              TunnelBatchHooks{[this] { layer_.SendDone(); }, [this] { layer_.ResendBatch(); }}),
      peer_link_(
          ports_.Sockets, [this] { return PeerLinkSession{Identity(), Participants()}; },
          [this](SocketHandle socket) {
            transport_.Queue().AssociateSocket(socket);
            transport_.TuneSocket(socket);
          },
          options_.PeerLink) {
  transport_.SetPacketSink(&layer_);
  transport_.SetTunnel(&tunnel_);
  if (options_.UsePeerLink) transport_.SetPeerLink(&peer_link_);
}

SessionClient::~SessionClient() {
  if (initialised_ && !closed_) CloseSessionClient();
  // The transport is destroyed after the layer, tunnel and link it calls into: its operations
  // end here, while they all still live, and it forgets them.
  transport_.StopCompletionQueue();
  transport_.SetPeerLink(nullptr);
  transport_.SetTunnel(nullptr);
  transport_.SetPacketSink(nullptr);
}

bool SessionClient::InitSessionClient(ReceiveCallback on_receive) {
  if (initialised_) return false;
  // Set before any step can fail, so init runs at most once and CloseSessionClient still cleans up
  // after a partial start.
  initialised_ = true;
  if (ports_.ShiftKeyDown && ports_.ShiftKeyDown()) CurrentTransferLog().SetLogToFile(true);
  if (!ports_.Http.OpenSession(HTTP_USER_AGENT)) return false;
  // The event thread starts ahead of the remaining steps and waits on event_start_ until a join
  // succeeds.
  event_thread_ = std::thread([this] { EventThread(); });
  std::unique_ptr<CompletionBackend> backend =
      ports_.MakeCompletionBackend ? ports_.MakeCompletionBackend() : nullptr;
  if (backend == nullptr) return false;
  if (!layer_.InitPacketLayer(std::move(on_receive), transport_)) return false;
  return transport_.InitCompletionQueue(std::move(backend), ports_.PrepareWorker);
}

int32_t SessionClient::ConnectSession(int32_t session_id) {
  if (ports_.ShiftKeyDown && ports_.ShiftKeyDown()) CurrentTransferLog().SetLogToFile(true);
  const int32_t result = JoinSession(session_id);
  // A client that is about to end for its update starts no stream.
  if (result == CONNECT_JOINED) {
    transport_.BeginReading();
    manager_.StartRelayProbe();
  }
  return result;
}

int32_t SessionClient::JoinSession(int32_t session_id) {
  // A nonzero id gets one attempt with no prompt or message box, so a failing id 1234 returns
  // CONNECT_NO_SESSION. With 0, the user is asked again after each failure.
  const bool from_command_line = session_id != 0;
  for (;;) {
    ports_.Ui.HideStatus();
    bool ok = true;
    if (from_command_line) {
      std::lock_guard<std::mutex> lock(session_lock_);
      identity_.SessionId = session_id;
    } else {
      const std::optional<int32_t> asked = ports_.Ui.AskSessionId();
      ok = asked.has_value();
      if (ok) {
        std::lock_guard<std::mutex> lock(session_lock_);
        identity_.SessionId = *asked;
      }
    }
    // Checked before the cancel test, using the stored SessionId; an update started for it ends
    // the connect as CONNECT_UPDATED.
    if (RequiredVersionStarted(Identity().SessionId)) return CONNECT_UPDATED;
    if (!ok) {
      run_.gUserCancelled = true;
      ports_.Ui.HideStatus();
      return CONNECT_NO_SESSION;
    }

    ports_.Ui.ShowStatus(texts_.TextA(TEXT_CONNECTING_SESSION), nullptr);
    {
      // Each attempt reports its own failure, not one left from an earlier number.
      std::lock_guard<std::mutex> lock(session_lock_);
      last_session_error_.clear();
    }
    if (Join()) {
      ports_.Ui.ShowStatus(texts_.TextA(TEXT_CONNECTING_EVENTS), nullptr);
      event_start_.Set();
      ports_.Ui.ShowStatus(texts_.TextA(TEXT_RETRIEVING_CLIENTS), nullptr);
      if (RequestParticipantList()) {
        std::optional<int32_t> other;
        {
          std::lock_guard<std::mutex> lock(session_lock_);
          // The peer is the first participant other than this client; a list holding only this
          // client records NO_OTHER_CLIENT_TEXT.
          other = participants_.FirstOtherParticipant(identity_.ParticipantId);
          if (!other) last_session_error_ = NO_OTHER_CLIENT_TEXT;
        }
        if (other) {
          layer_.OpenPeer(*other);
          ports_.Ui.HideStatus();
          return CONNECT_JOINED;
        }
      }
      // Joined but not paired: this registration is given up before another is made, or it
      // would keep its place (and role) in the session.
      LeaveRegistration();
    }

    run_.gJoinFailed = true;
    ports_.Ui.HideStatus();
    if (from_command_line) return CONNECT_NO_SESSION;
    // The error cleared for this attempt picks the message: INVALID_SESSION_ID_TEXT set by Join
    // gives the invalid-id text, and any other failure gives the connection-failed text.
    const TextId text = IsInvalidSessionError(LastSessionError()) ? TEXT_INVALID_SESSION_ID
                                                                   : TEXT_CONNECTION_FAILED;
    ports_.Ui.ShowMessage(texts_.TextA(text), options_.Caption, MB_STYLE_ICON_EXCLAMATION);
  }
}

// True only when the version query succeeds, names a non-empty version and UpdateProgram returns
// true; any failure lets the join go ahead.
bool SessionClient::RequiredVersionStarted(int32_t session_id) {
  if (session_id == 0) return false;
  Bytes answer;
  if (!SendRequest(BuildVersionQuery(session_id), answer, VERSION_ANSWER_LENGTH)) return false;
  const std::optional<CommonAnswer> common = ReadCommonAnswer(answer);
  const std::optional<std::string> version = ReadRequiredVersion(answer);
  if (!common || !common->Success || !version || version->empty()) return false;
  return ports_.Updater.UpdateProgram(*version, session_id);
}

// Borrows one pooled connection for a single request and returns it whatever the outcome; false
// when none is available or the exchange fails.
bool SessionClient::SendRequest(std::string_view request, Bytes& answer, size_t answer_length) {
  PooledConnection* connection = manager_.AcquireConnection();
  if (connection == nullptr) return false;
  const bool ok = exchange_.ExchangeRequest(*connection, request, answer, answer_length);
  manager_.ReleaseConnection(connection);
  return ok;
}

bool SessionClient::Join() {
  const std::optional<Ipv4Address> local = ports_.Sockets.ResolveIpv4("");
  WriteLog(local ? "Resolved to: " + DottedAddress(*local) : std::string("Could not resolve."));
  const Bytes offer = keys_.MakeRelayKeyOffer().Serialize();
  const Bytes request = BuildJoinRequest(Identity().SessionId, local.value_or(Ipv4Address{}), offer);
  Bytes answer;
  if (!SendRequest(request, answer, JOIN_ANSWER_LENGTH)) return false;
  const std::optional<JoinAnswer> join = ReadJoinAnswer(answer);
  if (!join) return false;
  if (!join->Common.Success) {
    // Only an invalid-session error is recorded; other refusals leave the error cleared, which
    // JoinSession reports as a connection failure.
    if (IsInvalidSessionError(join->Common.ErrorText)) {
      std::lock_guard<std::mutex> lock(session_lock_);
      last_session_error_ = INVALID_SESSION_ID_TEXT;
    }
    return false;
  }
  keys_.AcceptSessionKey(join->EncryptedKey);
  {
    std::lock_guard<std::mutex> lock(session_lock_);
    identity_.SessionSerial = join->Identity.SessionSerial;
    identity_.ParticipantId = join->Identity.ParticipantId;
    join_flags_ = join->JoinFlags;
    joined_ = true;
    // registration_ counts successful joins. The event thread compares it with the value it polled
    // for, so a failed poll of a registration since given up does not end the session.
    ++registration_;
  }
  run_.gJoinFlags = join->JoinFlags;
  layer_.SetOwnParticipant(join->Identity.ParticipantId);
  return true;
}

bool SessionClient::RequestParticipantList() {
  Bytes answer;
  if (!SendRequest(BuildIdentityRequest(REQUEST_PARTICIPANT_LIST, Identity()), answer,
                   LIST_ANSWER_LENGTH)) {
    return false;
  }
  const std::optional<CommonAnswer> common = ReadCommonAnswer(answer);
  std::optional<ParticipantList> list = ParticipantList::FromAnswer(answer);
  if (!common || !common->Success || !list) return false;
  std::lock_guard<std::mutex> lock(session_lock_);
  participants_ = std::move(*list);
  return true;
}

void SessionClient::EndSessionByRelay() { run_.EndSession(1, SESSION_CLOSED_REASON); }

void SessionClient::LeaveRegistration() {
  RelayIdentity left;
  {
    std::lock_guard<std::mutex> lock(session_lock_);
    // joined_ is cleared under the lock as the identity is copied, so each registration is left at
    // most once.
    if (!joined_) return;
    left = identity_;
    joined_ = false;
  }
  // A relay that no longer answers (a dead connection, a stopped host) must not hold the
  // client: after LEAVE_ANSWER_LIMIT the exchange's connection is interrupted.
  PooledConnection* connection = manager_.AcquireConnection();
  if (connection == nullptr) return;
  Event answered(Event::Reset::kManual);
  std::thread limit([&] {
    if (!answered.WaitFor(LEAVE_ANSWER_LIMIT)) manager_.Pool().Interrupt(*connection);
  });
  Bytes ignored;
  exchange_.ExchangeRequest(*connection, BuildIdentityRequest(REQUEST_LEAVE, left), ignored,
                            ANSWER_HEADER_LENGTH);
  answered.Set();
  // Joined before answered and connection go out of use, since the limit thread refers to both.
  limit.join();
  manager_.ReleaseConnection(connection);
}

void SessionClient::EventThread() {
  PooledConnection* connection = nullptr;
  while (!event_stop_) {
    uint64_t registration = 0;
    RelayIdentity identity;
    {
      std::lock_guard<std::mutex> lock(session_lock_);
      if (joined_) {
        registration = registration_;
        identity = identity_;
      }
    }
    // registration is copied only while joined_, so 0 means there is nothing to poll yet.
    if (registration == 0) {
      event_start_.Wait();  // until a join succeeds (or the client closes)
      continue;
    }
    // The connection is kept across polls and handed back only on a retry or when the thread ends.
    if (connection == nullptr) connection = manager_.AcquireConnection();
    Bytes answer;
    const bool exchanged =
        connection != nullptr &&
        exchange_.ExchangeRequest(*connection, BuildIdentityRequest(REQUEST_WAIT_EVENT, identity),
                                  answer, EVENT_ANSWER_LENGTH);
    const std::optional<CommonAnswer> common = ReadCommonAnswer(answer);
    if (exchanged && common && common->Success) {
      if (ReadEventCode(answer) == EVENT_LIST_CHANGED) RequestParticipantList();
      continue;
    }
    // A failure caused by CloseSessionClient interrupting the exchange ends the thread without
    // ending the session through the relay.
    if (event_stop_) break;
    bool current;
    {
      std::lock_guard<std::mutex> lock(session_lock_);
      current = joined_ && registration_ == registration;
    }
    if (current) {
      EndSessionByRelay();
      break;
    }
    // A registration given up for a retry: its poll may fail; the next one polls for the
    // current registration on a fresh connection.
    manager_.ReleaseConnection(connection);
    connection = nullptr;
  }
  manager_.ReleaseConnection(connection);
}

void SessionClient::EnsureKeepAlive() {
  // Checked again under session_lock_ and refused once keep_alive_stop_ is set, so at most one
  // thread starts. CloseSessionClient moves keep_alive_ out under the same lock and joins it.
  if (keep_alive_started_) return;
  std::lock_guard<std::mutex> lock(session_lock_);
  if (keep_alive_started_ || keep_alive_stop_) return;
  keep_alive_started_ = true;
  keep_alive_ = std::thread([this] { KeepAliveThread(); });
}

void SessionClient::KeepAliveThread() {
  while (!keep_alive_stop_) {
    Bytes answer;
    const bool exchanged =
        SendRequest(BuildIdentityRequest(REQUEST_KEEP_ALIVE, Identity()), answer,
                    ANSWER_HEADER_LENGTH);
    const std::optional<CommonAnswer> common = ReadCommonAnswer(answer);
    if (!exchanged || !common || !common->Success) {
      // The first failed keep-alive ends the session unless the client is closing; the thread ends
      // either way.
      if (!keep_alive_stop_) EndSessionByRelay();
      return;
    }
    keep_alive_wake_.WaitFor(options_.KeepAliveInterval);
  }
}

void SessionClient::CloseSessionClient() {
  if (!initialised_ || closed_) return;
  closed_ = true;
  ports_.Ui.ShowStatus(texts_.TextA(TEXT_SHUTTING_DOWN), nullptr);
  // From here on nothing waits to reconnect: the session is over.
  run_.gShuttingDown = true;
  layer_.StopPacketLayer(true);
  manager_.StopRelayProbe();
  LeaveRegistration();
  ports_.Ui.HideStatus();

  // The threads cannot be suspended: their exchanges are made to fail instead, and they end.
  // The pool is closed first, so that neither can borrow a connection after the interrupt.
  event_stop_ = true;
  keep_alive_stop_ = true;
  event_start_.Set();
  keep_alive_wake_.Set();
  manager_.Pool().ExitConnectionPool();
  if (event_thread_.joinable()) event_thread_.join();
  std::thread keep_alive;
  {
    std::lock_guard<std::mutex> lock(session_lock_);
    keep_alive = std::move(keep_alive_);
  }
  if (keep_alive.joinable()) keep_alive.join();

  // Closed last, pairing the OpenSession in InitSessionClient, after both threads have ended.
  ports_.Http.CloseSession();
}

// Each accessor returns a copy made under session_lock_, so other threads reading the identity,
// flags, participants or error get a consistent value.
RelayIdentity SessionClient::Identity() const {
  std::lock_guard<std::mutex> lock(session_lock_);
  return identity_;
}

int32_t SessionClient::JoinFlags() const {
  std::lock_guard<std::mutex> lock(session_lock_);
  return join_flags_;
}

ParticipantList SessionClient::Participants() const {
  std::lock_guard<std::mutex> lock(session_lock_);
  return participants_;
}

std::string SessionClient::LastSessionError() const {
  std::lock_guard<std::mutex> lock(session_lock_);
  return last_session_error_;
}

}  // namespace qs
