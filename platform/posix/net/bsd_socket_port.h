// SocketPort on BSD sockets. Handles are this port's own numbers, not descriptors: Close marks
// the socket closed and wakes calls blocked on it at once, and the descriptor itself is closed
// only when the last such call has returned, so a number can never reach a newer socket.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/net/socket_port.h"

namespace qs {

// Thread-safe. Sockets still open when the port is destroyed are closed.
class BsdSocketPort : public SocketPort {
 public:
  BsdSocketPort() = default;
  ~BsdSocketPort() override;
  BsdSocketPort(const BsdSocketPort&) = delete;
  BsdSocketPort& operator=(const BsdSocketPort&) = delete;

  // Takes ownership of a connected descriptor.
  SocketHandle Adopt(int descriptor);

  int32_t Send(SocketHandle socket, const uint8_t* data, int32_t length, int32_t& error) override;
  int32_t Receive(SocketHandle socket, uint8_t* data, int32_t length, int32_t& error) override;
  void Close(SocketHandle socket) override;

  SocketHandle CreateTcpSocket(int32_t& error) override;
  bool ConnectSocket(SocketHandle socket, const Ipv4Address& address, uint16_t port,
                     int32_t timeout_ms, int32_t& error) override;
  std::optional<Ipv4Address> ResolveIpv4(std::string_view host) override;
  bool SetNoDelay(SocketHandle socket, bool on) override;
  bool SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) override;
  void Shutdown(SocketHandle socket) override;

 private:
  struct OpenSocket;
  std::shared_ptr<OpenSocket> Find(SocketHandle socket);

  std::mutex lock_;
  std::unordered_map<SocketHandle, std::shared_ptr<OpenSocket>> sockets_;
  SocketHandle next_handle_ = 1;
};

}  // namespace qs
