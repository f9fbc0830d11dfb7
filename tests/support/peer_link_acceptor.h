// The accepting side of the client-to-client link, for tests: listens on 127.0.0.1 (a port the
// system picks), reads each 16-byte link request and answers as the contract asks: -1 when the
// session ID and serial are its own and the channel is 1 or 2, else 0 and the connection is
// closed. It can also be told to refuse everything or only channel 2.
//
// Threads: one accept thread from construction to destruction; the accessors may be called from
// any thread. Accepted connections are kept until taken (TakeAccepted) or the acceptor goes.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/byte_order.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace qs::test {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoNativeSocket = INVALID_SOCKET;
inline void CloseNativeSocket(NativeSocket socket) { closesocket(socket); }
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoNativeSocket = -1;
inline void CloseNativeSocket(NativeSocket socket) { close(socket); }
#endif

enum class PeerAnswer { kAccept, kRefuse, kRefuseChannel2 };

struct PeerLinkRequestSeen {
  int32_t SessionId = 0;
  int32_t SessionSerial = 0;
  int32_t ParticipantId = 0;
  int32_t Channel = 0;
};

// The accepting client's own SessionId and SessionSerial: a request must carry them to be
// accepted (the relay gives every participant of a session the same serial).
struct AcceptedSession {
  int32_t SessionId = 0;
  int32_t SessionSerial = 0;
};

class PeerLinkAcceptor {
 public:
  PeerLinkAcceptor(int32_t session_id, int32_t session_serial, PeerAnswer answer)
      : PeerLinkAcceptor([=] { return AcceptedSession{session_id, session_serial}; }, answer) {}
  // `session` gives the accepting client's own identity; asked at each request (from the accept
  // thread), so it may follow a client that joins after the acceptor is set up.
  PeerLinkAcceptor(std::function<AcceptedSession()> session, PeerAnswer answer)
      : session_(std::move(session)), answer_(answer) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
#ifdef _WIN32
    int length = sizeof address;
#else
    socklen_t length = sizeof address;
#endif
    if (listener_ == kNoNativeSocket ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { AcceptLoop(); });
  }

  ~PeerLinkAcceptor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != kNoNativeSocket) CloseNativeSocket(listener_);
    for (NativeSocket socket : accepted_) {
      if (socket != kNoNativeSocket) CloseNativeSocket(socket);
    }
#ifdef _WIN32
    WSACleanup();
#endif
  }
  PeerLinkAcceptor(const PeerLinkAcceptor&) = delete;
  PeerLinkAcceptor& operator=(const PeerLinkAcceptor&) = delete;

  // 0 when the listener could not be set up.
  uint16_t Port() const { return port_; }
  void SetAnswer(PeerAnswer answer) { answer_ = answer; }

  std::vector<PeerLinkRequestSeen> Requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }
  int RequestsFor(int32_t channel) const {
    int count = 0;
    for (const PeerLinkRequestSeen& request : Requests()) count += request.Channel == channel;
    return count;
  }

  // The accepted connection of `channel` (1: the client sends on it, 2: it receives), taken over
  // by the caller; kNoNativeSocket when none arrived within `timeout`.
  NativeSocket TakeAccepted(int32_t channel, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    NativeSocket& slot = accepted_[channel == 1 ? 0 : 1];
    arrived_.wait_for(lock, timeout, [&] { return slot != kNoNativeSocket; });
    const NativeSocket taken = slot;
    slot = kNoNativeSocket;
    return taken;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval wait{0, 50000};
      if (select(static_cast<int>(listener_) + 1, &readable, nullptr, nullptr, &wait) <= 0) {
        continue;
      }
      const NativeSocket connection = accept(listener_, nullptr, nullptr);
      if (connection != kNoNativeSocket) Answer(connection);
    }
  }

  void Answer(NativeSocket connection) {
#ifdef _WIN32
    DWORD timeout_ms = 5000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
               sizeof timeout_ms);
#else
    timeval timeout{5, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
#endif
    char request[16];
    size_t have = 0;
    while (have < sizeof request) {
      const auto n = recv(connection, request + have, static_cast<int>(sizeof request - have), 0);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (have < sizeof request) {
      CloseNativeSocket(connection);
      return;
    }
    const PeerLinkRequestSeen seen{LoadI32(request), LoadI32(request + 4), LoadI32(request + 8),
                                   LoadI32(request + 12)};
    const AcceptedSession own = session_();
    bool accept = seen.SessionId == own.SessionId && seen.SessionSerial == own.SessionSerial &&
                  (seen.Channel == 1 || seen.Channel == 2);
    if (answer_ == PeerAnswer::kRefuse) accept = false;
    if (answer_ == PeerAnswer::kRefuseChannel2 && seen.Channel == 2) accept = false;
    {
      // Counted before the answer goes out: the client acts on the answer at once.
      std::lock_guard<std::mutex> lock(lock_);
      requests_.push_back(seen);
    }
    char answer[4];
    StoreI32(answer, accept ? -1 : 0);
    send(connection, answer, sizeof answer, 0);
    if (!accept) {
      CloseNativeSocket(connection);
      return;
    }
    std::lock_guard<std::mutex> lock(lock_);
    NativeSocket& slot = accepted_[seen.Channel == 1 ? 0 : 1];
    if (slot != kNoNativeSocket) CloseNativeSocket(slot);
    slot = connection;
    arrived_.notify_all();
  }

  const std::function<AcceptedSession()> session_;
  std::atomic<PeerAnswer> answer_;
  NativeSocket listener_ = kNoNativeSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<PeerLinkRequestSeen> requests_;
  std::array<NativeSocket, 2> accepted_ = {kNoNativeSocket, kNoNativeSocket};
};

}  // namespace qs::test
