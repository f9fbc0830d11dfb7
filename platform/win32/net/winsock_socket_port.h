// SocketPort on Winsock. A handle is the SOCKET value itself, so the completion-port backend
// can issue overlapped calls on it directly.
#pragma once

#include <winsock2.h>

#include <cstdint>

#include "core/net/socket_port.h"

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

 private:
  bool started_ = false;
};

}  // namespace qs
