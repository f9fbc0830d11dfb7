// Loopback TCP socket pairs on the platform's socket port, and the completion backends the
// platform offers, for the network tests. Owned by one test; Close and OpenPair are called from
// the test's own thread.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/completion_backend.h"
#include "core/net/emulated_completion_backend.h"
#include "core/net/socket_port.h"

#ifdef _WIN32
#include "platform/win32/net/iocp_completion_backend.h"
#include "platform/win32/net/winsock_socket_port.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/posix/net/bsd_socket_port.h"
#endif

namespace qs::test {

// Only kEmulated can be built everywhere; kCompletionPort exists as a backend only on Windows, and
// MakeBackend returns null for it on other platforms.
enum class BackendKind { kEmulated, kCompletionPort };

// Tests that run once per listed kind never ask MakeBackend for a kind it cannot build, because
// non-Windows builds list only the emulated backend.
inline std::vector<BackendKind> PlatformBackends() {
#ifdef _WIN32
  return {BackendKind::kCompletionPort, BackendKind::kEmulated};
#else
  return {BackendKind::kEmulated};
#endif
}

// Any kind other than kEmulated is named "CompletionPort".
inline std::string BackendName(BackendKind kind) {
  return kind == BackendKind::kEmulated ? "Emulated" : "CompletionPort";
}

class TestSockets {
 public:
  TestSockets() = default;
  TestSockets(const TestSockets&) = delete;
  TestSockets& operator=(const TestSockets&) = delete;
  // Closes every handle still recorded from OpenPair, so a test that forgets to close its pairs
  // does not leak them.
  ~TestSockets() { CloseAll(); }

  SocketPort& Port() { return port_; }

  // The emulated backend is constructed over this object's port_, while the completion port
  // backend is created on its own; any other combination gives nullptr.
  std::unique_ptr<CompletionBackend> MakeBackend(BackendKind kind) {
#ifdef _WIN32
    if (kind == BackendKind::kCompletionPort) return IocpCompletionBackend::Create();
#endif
    if (kind == BackendKind::kEmulated) return std::make_unique<EmulatedCompletionBackend>(port_);
    return nullptr;
  }

  // A connected pair over 127.0.0.1. Blocking receives on either end give up after 20 s so that a
  // broken test fails instead of hanging. With `throttled` (BSD sockets only), `a` has small
  // buffers and a 200 ms send time-out, so that a large blocking send returns part way.
  bool OpenPair(SocketHandle& a, SocketHandle& b, bool throttled = false) {
#ifdef _WIN32
    (void)throttled;
    // The address is value-initialised, so the port is 0 and bind lets the system pick one;
    // getsockname then writes the chosen port back into address for connect to use.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bool ok = listener != INVALID_SOCKET && client != INVALID_SOCKET &&
              bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
              connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // Accept runs only when every earlier step succeeded. A loopback connect can complete against
    // the listen backlog of 1 before accept, so one thread is enough. The listener is closed next
    // in every case, since only this one connection is needed.
    SOCKET server = ok ? accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    if (listener != INVALID_SOCKET) closesocket(listener);
    // On failure, a and b are left untouched and nothing is added to open_.
    if (server == INVALID_SOCKET) {
      if (client != INVALID_SOCKET) closesocket(client);
      return false;
    }
    DWORD timeout_ms = 20000;
    for (SOCKET s : {client, server}) {
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
                 sizeof timeout_ms);
    }
    a = WinsockSocketPort::Adopt(client);
    b = WinsockSocketPort::Adopt(server);
#else
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // These are set before connect, so the accepted socket gets the listener's small receive
    // buffer. Both ends stay small, and the 200 ms send time-out turns a stalled blocking send
    // into a short count.
    if (throttled) {
      int small = 16 * 1024;
      timeval send_timeout{0, 200000};
      setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
      setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    bool ok = listener >= 0 && client >= 0 &&
              bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
              connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int server = ok ? accept(listener, nullptr, nullptr) : -1;
    if (listener >= 0) close(listener);
    if (server < 0) {
      if (client >= 0) close(client);
      return false;
    }
    // These receive time-outs are set on both ends after accept, so they do not depend on
    // inheritance from the listener.
    timeval receive_timeout{20, 0};
    for (int s : {client, server}) {
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    }
    // Adopt wraps the native descriptors as port handles, and recording them in open_ is what lets
    // Close and CloseAll release them.
    a = port_.Adopt(client);
    b = port_.Adopt(server);
#endif
    open_.insert(a);
    open_.insert(b);
    return true;
  }

  // Handles not in open_, including ones already closed, are ignored, so closing twice never
  // reaches the port.
  void Close(SocketHandle socket) {
    if (open_.erase(socket) != 0) port_.Close(socket);
  }
  void CloseAll() {
    for (SocketHandle socket : open_) port_.Close(socket);
    open_.clear();
  }

  // Send may take only part of the buffer, as a throttled socket does, so the loop keeps sending
  // the rest. A result of 0 or less returns false, and a prefix may already have gone out.
  bool SendAll(SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
      int32_t error = 0;
      int32_t sent = port_.Send(socket, reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int32_t>(bytes.size()), error);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  // Up to `count` bytes: fewer only when the connection ends or a receive fails.
  std::string ReceiveExactly(SocketHandle socket, size_t count) {
    // The buffer is allocated at full size and filled in place. For example, with count 10, reads
    // of 4 bytes and then 0 leave have at 4, so 4 bytes are returned.
    std::string bytes(count, '\0');
    size_t have = 0;
    while (have < count) {
      int32_t error = 0;
      int32_t got = port_.Receive(socket, reinterpret_cast<uint8_t*>(&bytes[have]),
                                  static_cast<int32_t>(count - have), error);
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    bytes.resize(have);
    return bytes;
  }

 private:
#ifdef _WIN32
  WinsockSocketPort port_;
#else
  BsdSocketPort port_;
#endif
  // Holds the handles from OpenPair that are still open, so each handle is closed at most once.
  std::set<SocketHandle> open_;
};

}  // namespace qs::test
