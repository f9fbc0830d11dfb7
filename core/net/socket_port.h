// The socket operations the portable network code needs from its platform. A socket is an
// opaque handle; each platform layer (BSD sockets, Winsock) maps it onto its own sockets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qs {

using SocketHandle = intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

// An IPv4 address as its four bytes in network order.
using Ipv4Address = std::array<uint8_t, 4>;
// "a.b.c.d".
std::string DottedAddress(const Ipv4Address& address);

// System error reported by the connection calls of a platform that does not offer them.
constexpr int32_t SOCKET_ERROR_UNSUPPORTED = -100;

// Blocking socket calls. Implementations are thread-safe: one thread may send while another
// receives on the same socket, and Close from any thread ends a call blocked on that socket
// with a failure.
class SocketPort {
 public:
  virtual ~SocketPort() = default;
  // Sends up to `length` bytes; returns the number sent, or -1 with the system error in `error`.
  virtual int32_t Send(SocketHandle socket, const uint8_t* data, int32_t length,
                       int32_t& error) = 0;
  // Receives up to `length` bytes; returns the number received (0 once the peer has closed),
  // or -1 with the system error in `error`.
  virtual int32_t Receive(SocketHandle socket, uint8_t* data, int32_t length,
                          int32_t& error) = 0;
  virtual void Close(SocketHandle socket) = 0;

  // ---- Connection set-up and options (the relay and peer connections) ----

  // A new TCP socket able to carry overlapped operations, or INVALID_SOCKET_HANDLE with the
  // system error in `error`.
  virtual SocketHandle CreateTcpSocket(int32_t& error) = 0;
  // Connects `socket`. With timeout_ms > 0 the connect gives up after that many milliseconds;
  // with 0 it blocks. The socket is in blocking mode afterwards.
  virtual bool ConnectSocket(SocketHandle socket, const Ipv4Address& address, uint16_t port,
                             int32_t timeout_ms, int32_t& error) = 0;
  // The first IPv4 address the resolver gives for `host`; the empty name means this machine's
  // own host name.
  virtual std::optional<Ipv4Address> ResolveIpv4(std::string_view host) = 0;
  virtual bool SetNoDelay(SocketHandle socket, bool on) = 0;
  // Receive and send time-outs in milliseconds; 0 removes a time-out.
  virtual bool SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) = 0;
  // Ends both directions: calls blocked on the socket fail or see the end, later calls too.
  // The handle stays valid until Close.
  virtual void Shutdown(SocketHandle socket) = 0;
};

}  // namespace qs
