/*
 * Sets up the direct client-to-client link. It picks the peer's address from the participant list,
 * connects on a helper thread with a time-out, runs a fixed-length request and answer handshake,
 * and publishes one socket per direction in send_socket_ and receive_socket_. IsPeerLinkUp opens
 * whichever direction is missing. Once a round fails after any earlier round, it gives up until
 * InitPeerLink clears the flags. Publishing and closing a socket both happen under lock_, and each
 * close first swaps the handle out, so ExitPeerLink and ClosePeerSocket close a published socket
 * at most once between them.
 */
#include "core/net/peer_link.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <utility>

#include "core/diag/transfer_log.h"
#include "core/net/io_record.h"

namespace qs {
namespace {

constexpr size_t kRequestSessionIdOffset = 0;
constexpr size_t kRequestSerialOffset = 4;
constexpr size_t kRequestParticipantOffset = 8;
constexpr size_t kRequestChannelOffset = 12;
constexpr size_t kAnswerAcceptOffset = 0;

bool IsNullAddress(const Ipv4Address& address) { return address == Ipv4Address{}; }

}  // namespace

// Four 32-bit fields at the offsets above, with the rest of the record left zero.
Bytes BuildPeerLinkRequest(const RelayIdentity& identity, int32_t channel) {
  Bytes record(PEER_LINK_REQUEST_LENGTH, '\0');
  StoreI32(record.data() + kRequestSessionIdOffset, identity.SessionId);
  StoreI32(record.data() + kRequestSerialOffset, identity.SessionSerial);
  StoreI32(record.data() + kRequestParticipantOffset, identity.ParticipantId);
  StoreI32(record.data() + kRequestChannelOffset, channel);
  return record;
}

// Example: own entry seen at A; peer seen at A and reporting B gives B; peer seen at C gives C.
// Returns null when own or peer is missing.
std::optional<Ipv4Address> ChoosePeerAddress(const ParticipantList& participants,
                                             int32_t own_participant) {
  const int32_t count = participants.Count();
  // Only a session of one or two entries has a single peer to reach.
  if (count > 2) return std::nullopt;
  std::optional<ParticipantEntry> own;
  std::optional<ParticipantEntry> peer;
  for (int32_t i = 0; i < count; ++i) {
    const ParticipantEntry entry = participants.Entry(i);
    if (entry.ParticipantId == own_participant) {
      own = entry;
    } else {
      peer = entry;  // the last other one
    }
  }
  if (!own || !peer) return std::nullopt;
  return peer->SeenAddress == own->SeenAddress ? peer->ReportedAddress : peer->SeenAddress;
}

// The connect thread's result, shared with the caller that may have stopped waiting for it.
struct PeerLink::ConnectHandOff {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // the caller gave up: a socket completed now is closed
  SocketHandle socket = INVALID_SOCKET_HANDLE;
};

PeerLink::PeerLink(SocketPort& sockets, std::function<PeerLinkSession()> session,
                   std::function<void(SocketHandle)> adopt, PeerLinkOptions options)
    : sockets_(sockets), session_(std::move(session)), adopt_(std::move(adopt)),
      options_(options) {}

// Takes connect_lock_ before joining, so no new connect thread can start while it is joined.
PeerLink::~PeerLink() {
  ExitPeerLink();
  std::lock_guard<std::mutex> lock(connect_lock_);
  if (connect_thread_.joinable()) connect_thread_.join();
}

// Closes any open sockets and clears both flags, so the next IsPeerLinkUp tries again from
// scratch.
void PeerLink::InitPeerLink() {
  ExitPeerLink();
  tried_ = false;
  given_up_ = false;
}

void PeerLink::ExitPeerLink() {
  CloseSocket(send_socket_);
  CloseSocket(receive_socket_);
}

// The exchange happens under lock_, so only one caller receives the old handle and closes it.
void PeerLink::CloseSocket(std::atomic<SocketHandle>& socket) {
  std::lock_guard<std::mutex> lock(lock_);
  const SocketHandle old = socket.exchange(INVALID_SOCKET_HANDLE);
  if (old != INVALID_SOCKET_HANDLE) sockets_.Close(old);
}

// Takes the IoRecord channel codes (CHANNEL_SEND, CHANNEL_RECEIVE), not the PEER_CHANNEL_ ones;
// any other value does nothing. The socket is closed only while it is still the one published, so
// a handle that was already replaced leaves the current socket open.
void PeerLink::ClosePeerSocket(int32_t channel, SocketHandle socket) {
  std::atomic<SocketHandle>* current = channel == CHANNEL_SEND      ? &send_socket_
                                       : channel == CHANNEL_RECEIVE ? &receive_socket_
                                                                    : nullptr;
  if (current == nullptr || socket == INVALID_SOCKET_HANDLE) return;
  std::lock_guard<std::mutex> lock(lock_);
  SocketHandle expected = socket;
  if (current->compare_exchange_strong(expected, INVALID_SOCKET_HANDLE)) sockets_.Close(socket);
}

// Shuts the sockets down but leaves them published; closing them stays with ClosePeerSocket and
// ExitPeerLink.
void PeerLink::InterruptPeerSockets() {
  std::lock_guard<std::mutex> lock(lock_);
  for (const SocketHandle socket : {send_socket_.load(), receive_socket_.load()}) {
    if (socket != INVALID_SOCKET_HANDLE) sockets_.Shutdown(socket);
  }
}

bool PeerLink::IsPeerLinkUp() {
  // given_up_ stays set until InitPeerLink, so later calls return here without trying or logging.
  if (given_up_) return false;
  // Asked for every batch and every read: only a change is logged.
  if (send_socket_ != INVALID_SOCKET_HANDLE && receive_socket_ != INVALID_SOCKET_HANDLE) {
    return true;
  }
  // The two directions are opened independently: one may succeed while the other fails.
  if (send_socket_ == INVALID_SOCKET_HANDLE) OpenPeerChannel(PEER_CHANNEL_SEND);
  if (receive_socket_ == INVALID_SOCKET_HANDLE) OpenPeerChannel(PEER_CHANNEL_RECEIVE);
  bool up;
  {
    std::lock_guard<std::mutex> lock(lock_);
    up = send_socket_ != INVALID_SOCKET_HANDLE && receive_socket_ != INVALID_SOCKET_HANDLE;
    // Example: the first failed call finds tried_ false and only sets tried_; the next failed call
    // sets given_up_.
    if (!up && tried_) given_up_ = true;
  }
  WriteLog(up ? "Direct C2C connection established." : "Direct C2C connection failed.");
  tried_ = true;
  return up;
}

// Reads the session afresh on every call. It also returns true when another thread published this
// direction first.
bool PeerLink::OpenPeerChannel(int32_t channel) {
  const PeerLinkSession session = session_();
  const std::optional<Ipv4Address> address =
      ChoosePeerAddress(session.Participants, session.Identity.ParticipantId);
  if (!address) return false;
  const std::string port = std::to_string(options_.PeerPort);
  // A peer that could not tell its own address reported none: the null address would reach
  // this machine instead.
  if (IsNullAddress(*address)) {
    WriteLog("Trying C2C to (unknown):" + port);
    WriteLog("Failed.");
    return false;
  }
  WriteLog("Trying C2C to " + DottedAddress(*address) + ":" + port);
  const SocketHandle socket =
      ConnectWithTimeout(*address, options_.PeerPort, options_.ConnectTimeoutMs);
  if (socket == INVALID_SOCKET_HANDLE) {
    WriteLog("Failed.");
    return false;
  }
  WriteLog("Sending C2C request.");
  // Applied before the handshake, so a silent peer cannot hold this thread indefinitely.
  sockets_.SetTimeouts(socket, PEER_HANDSHAKE_TIMEOUT_MS, PEER_HANDSHAKE_TIMEOUT_MS);
  if (!Handshake(socket, session.Identity, channel)) {
    sockets_.Close(socket);
    return false;
  }

  std::atomic<SocketHandle>& slot = channel == PEER_CHANNEL_SEND ? send_socket_ : receive_socket_;
  std::lock_guard<std::mutex> lock(lock_);
  if (slot != INVALID_SOCKET_HANDLE) {
    // Another thread opened this direction meanwhile.
    sockets_.Close(socket);
    return true;
  }
  // Done under lock_ before publishing, so ClosePeerSocket and InterruptPeerSockets never see a
  // socket that is not yet bound by adopt_.
  sockets_.SetTimeouts(socket, PEER_SOCKET_TIMEOUT_MS, PEER_SOCKET_TIMEOUT_MS);
  if (adopt_) adopt_(socket);
  // The receive stream may stay silent for as long as the peers have nothing to say: only the
  // send time-out applies to it.
  if (channel == PEER_CHANNEL_RECEIVE) sockets_.SetTimeouts(socket, 0, PEER_SOCKET_TIMEOUT_MS);
  slot = socket;  // published only once bound to the queue
  return true;
}

// A short send fails the handshake. The answer is read until all its bytes have arrived, and any
// receive of zero or less fails it. The peer accepts when the answer's first 32-bit field is
// nonzero.
bool PeerLink::Handshake(SocketHandle socket, const RelayIdentity& identity, int32_t channel) {
  const Bytes request = BuildPeerLinkRequest(identity, channel);
  int32_t error = 0;
  const int32_t sent = sockets_.Send(socket, reinterpret_cast<const uint8_t*>(request.data()),
                                     static_cast<int32_t>(request.size()), error);
  if (sent < static_cast<int32_t>(PEER_LINK_REQUEST_LENGTH)) return false;
  uint8_t answer[PEER_LINK_ANSWER_LENGTH] = {};
  size_t have = 0;
  while (have < PEER_LINK_ANSWER_LENGTH) {
    const int32_t n = sockets_.Receive(socket, answer + have,
                                       static_cast<int32_t>(PEER_LINK_ANSWER_LENGTH - have), error);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return LoadI32(answer + kAnswerAcceptOffset) != 0;
}

// connect_lock_ admits one caller at a time. The shared_ptr keeps the hand-off alive for whichever
// side finishes last.
SocketHandle PeerLink::ConnectWithTimeout(const Ipv4Address& address, uint16_t port,
                                          int32_t timeout_ms) {
  std::lock_guard<std::mutex> one_caller(connect_lock_);
  // The previous connect thread ends within its own time-out.
  if (connect_thread_.joinable()) connect_thread_.join();
  auto hand_off = std::make_shared<ConnectHandOff>();
  connect_thread_ = std::thread([this, hand_off, address, port, timeout_ms] {
    int32_t error = 0;
    SocketHandle socket = sockets_.CreateTcpSocket(error);
    if (socket != INVALID_SOCKET_HANDLE &&
        !sockets_.ConnectSocket(socket, address, port, timeout_ms, error)) {
      sockets_.Close(socket);
      socket = INVALID_SOCKET_HANDLE;
    }
    std::lock_guard<std::mutex> lock(hand_off->lock);
    // The caller sets abandoned under this same lock, so either the caller sees done or this
    // thread sees abandoned; a connected socket is never lost between the two.
    if (hand_off->abandoned && socket != INVALID_SOCKET_HANDLE) {
      sockets_.Close(socket);
      socket = INVALID_SOCKET_HANDLE;
    }
    hand_off->socket = socket;
    hand_off->done = true;
    hand_off->finished.notify_all();
  });
  std::unique_lock<std::mutex> lock(hand_off->lock);
  hand_off->finished.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return hand_off->done; });
  // On time-out the helper thread keeps running and is joined by the next call or the destructor.
  if (!hand_off->done) {
    hand_off->abandoned = true;
    return INVALID_SOCKET_HANDLE;
  }
  return hand_off->socket;
}

}  // namespace qs
