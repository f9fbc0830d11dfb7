// The socket operations the portable network code needs from its platform. A socket is an
// opaque handle; each platform layer (BSD sockets, Winsock) maps it onto its own sockets.
#pragma once

#include <cstdint>

namespace qs {

using SocketHandle = intptr_t;
constexpr SocketHandle INVALID_SOCKET_HANDLE = -1;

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
};

}  // namespace qs
