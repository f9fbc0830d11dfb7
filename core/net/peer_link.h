// The connecting side of the client-to-client link: when exactly two clients share a session,
// this client opens two TCP connections to the peer's link port, one per direction, and the
// data stream transport then carries the packet stream on them instead of through the relay.
// The client never listens; the link comes up only with a peer that accepts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/byte_order.h"
#include "core/net/peer_link_port.h"
#include "core/net/relay_records.h"
#include "core/net/socket_port.h"

namespace qs {

constexpr uint16_t PEER_PORT = 4664;
constexpr int32_t PEER_CONNECT_TIMEOUT_MS = 1000;
constexpr int32_t PEER_HANDSHAKE_TIMEOUT_MS = 500;
constexpr int32_t PEER_SOCKET_TIMEOUT_MS = 10000;
constexpr size_t PEER_LINK_REQUEST_LENGTH = 16;
constexpr size_t PEER_LINK_ANSWER_LENGTH = 4;
// Channels of the link request: this client sends on 1 and receives on 2.
constexpr int32_t PEER_CHANNEL_SEND = 1;
constexpr int32_t PEER_CHANNEL_RECEIVE = 2;

// PeerLinkRequest: SessionId, SessionSerial, ParticipantId (of the connecting client), Channel.
Bytes BuildPeerLinkRequest(const RelayIdentity& identity, int32_t channel);

// The peer's address for the link: its self-reported address when the relay sees both clients
// at the same address (same network), else the address the relay sees for it. None when the
// session does not have exactly this client and at most one other.
std::optional<Ipv4Address> ChoosePeerAddress(const ParticipantList& participants,
                                             int32_t own_participant);

// What the link needs of the session: who this client is and who else is in the session.
struct PeerLinkSession {
  RelayIdentity Identity;
  ParticipantList Participants;
};

struct PeerLinkOptions {
  uint16_t PeerPort = PEER_PORT;
  int32_t ConnectTimeoutMs = PEER_CONNECT_TIMEOUT_MS;
};

// One client's link. Thread-safe: IsPeerLinkUp runs on the packet layer's sender and on the
// completion worker; the sockets are written under the peer-link lock and read without it.
// Lifetime: the socket port outlives it; the destructor closes both sockets and waits for a
// connect thread still running. `session` and `adopt` are called from the threads that call
// IsPeerLinkUp; `adopt` binds a new socket to the completion queue and tunes it for data.
class PeerLink final : public PeerLinkPort {
 public:
  PeerLink(SocketPort& sockets, std::function<PeerLinkSession()> session,
           std::function<void(SocketHandle)> adopt, PeerLinkOptions options = {});
  ~PeerLink() override;
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Clears the tried and given-up state and closes both sockets.
  void InitPeerLink();
  void ExitPeerLink();

  bool IsPeerLinkUp() override;
  SocketHandle PeerSendSocket() const override { return send_socket_.load(); }
  SocketHandle PeerReceiveSocket() const override { return receive_socket_.load(); }
  void ClosePeerSocket(int32_t channel, SocketHandle socket) override;
  void InterruptPeerSockets() override;

  // Opens one direction (PEER_CHANNEL_SEND or PEER_CHANNEL_RECEIVE); true when the peer
  // accepted it.
  bool OpenPeerChannel(int32_t channel);
  // A socket connected to address:port within timeout_ms, or INVALID_SOCKET_HANDLE. The connect
  // runs on a thread of its own; one caller at a time.
  SocketHandle ConnectWithTimeout(const Ipv4Address& address, uint16_t port, int32_t timeout_ms);

  bool Tried() const { return tried_; }
  bool GivenUp() const { return given_up_; }

 private:
  struct ConnectHandOff;
  void CloseSocket(std::atomic<SocketHandle>& socket);
  // Sends the request and reads the answer; true when the peer accepted.
  bool Handshake(SocketHandle socket, const RelayIdentity& identity, int32_t channel);

  SocketPort& sockets_;
  const std::function<PeerLinkSession()> session_;
  const std::function<void(SocketHandle)> adopt_;
  const PeerLinkOptions options_;

  std::mutex lock_;  // the peer-link lock: socket changes and the up/given-up decision
  std::atomic<SocketHandle> send_socket_{INVALID_SOCKET_HANDLE};     // gPeerSendSocket
  std::atomic<SocketHandle> receive_socket_{INVALID_SOCKET_HANDLE};  // gPeerReceiveSocket
  std::atomic<bool> tried_{false};     // gPeerLinkTried
  std::atomic<bool> given_up_{false};  // gPeerLinkGivenUp

  std::mutex connect_lock_;  // one ConnectWithTimeout at a time; the thread below
  std::thread connect_thread_;
};

}  // namespace qs
