// SocketPort on Winsock. A handle is the SOCKET value itself, so the completion-port backend
// can issue overlapped calls on it directly.
#pragma once

#include <winsock2.h>

#include <cstdint>

#include "core/net/socket_port.h"
#include "platform/win32/base/dynamic_fn.h"

namespace qs {

// Thread-safe. Holds a Winsock 2.2 reference for its lifetime.
class WinsockSocketPort : public SocketPort {
 public:
  WinsockSocketPort();
  ~WinsockSocketPort() override;
  WinsockSocketPort(const WinsockSocketPort&) = delete;
  WinsockSocketPort& operator=(const WinsockSocketPort&) = delete;

  static SocketHandle Adopt(SOCKET socket) { return static_cast<SocketHandle>(socket); }
  static SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

  int32_t Send(SocketHandle socket, const uint8_t* data, int32_t length, int32_t& error) override;
  int32_t Receive(SocketHandle socket, uint8_t* data, int32_t length, int32_t& error) override;
  void Close(SocketHandle socket) override;

  SocketHandle CreateTcpSocket(int32_t& error) override;
  // Non-blocking connect, then select() for writability within the time-out.
  bool ConnectSocket(SocketHandle socket, const Ipv4Address& address, uint16_t port,
                     int32_t timeout_ms, int32_t& error) override;
  std::optional<Ipv4Address> ResolveIpv4(std::string_view host) override;
  bool SetNoDelay(SocketHandle socket, bool on) override;
  bool SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) override;
  // shutdown() alone leaves a call blocked in another thread waiting (and an overlapped one
  // pending): the socket's I/O under way is cancelled as well where the system can (Vista on).
  void Shutdown(SocketHandle socket) override;

 private:
  bool started_ = false;
  const DynamicFn<BOOL WINAPI(HANDLE, LPOVERLAPPED)> cancel_io_{"KERNEL32.DLL", "CancelIoEx"};
};

}  // namespace qs
