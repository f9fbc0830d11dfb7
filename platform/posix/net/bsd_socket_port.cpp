#include "platform/posix/net/bsd_socket_port.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qs {

struct BsdSocketPort::OpenSocket {
  explicit OpenSocket(int fd) : descriptor(fd) {}
  ~OpenSocket() { ::close(descriptor); }
  const int descriptor;
  std::atomic<bool> closed{false};
};

BsdSocketPort::~BsdSocketPort() {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& [handle, socket] : sockets_) {
    socket->closed = true;
    ::shutdown(socket->descriptor, SHUT_RDWR);
  }
  sockets_.clear();
}

SocketHandle BsdSocketPort::Adopt(int descriptor) {
  std::lock_guard<std::mutex> lock(lock_);
  const SocketHandle handle = next_handle_++;
  sockets_.emplace(handle, std::make_shared<OpenSocket>(descriptor));
  return handle;
}

std::shared_ptr<BsdSocketPort::OpenSocket> BsdSocketPort::Find(SocketHandle socket) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = sockets_.find(socket);
  return it == sockets_.end() ? nullptr : it->second;
}

int32_t BsdSocketPort::Send(SocketHandle socket, const uint8_t* data, int32_t length,
                            int32_t& error) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  if (open == nullptr) {
    error = EBADF;
    return -1;
  }
  ssize_t sent;
  do {
    sent = ::send(open->descriptor, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    error = open->closed ? ECONNABORTED : errno;
    return -1;
  }
  return static_cast<int32_t>(sent);
}

int32_t BsdSocketPort::Receive(SocketHandle socket, uint8_t* data, int32_t length,
                               int32_t& error) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  if (open == nullptr) {
    error = EBADF;
    return -1;
  }
  ssize_t received;
  do {
    received = ::recv(open->descriptor, data, static_cast<size_t>(length), 0);
  } while (received < 0 && errno == EINTR);
  // A receive woken by our own Close fails, as it does with Winsock; a peer that closed gives 0.
  if (open->closed) {
    error = ECONNABORTED;
    return -1;
  }
  if (received < 0) {
    error = errno;
    return -1;
  }
  return static_cast<int32_t>(received);
}

void BsdSocketPort::Close(SocketHandle socket) {
  std::shared_ptr<OpenSocket> open;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = sockets_.find(socket);
    if (it == sockets_.end()) return;
    open = std::move(it->second);
    sockets_.erase(it);
  }
  open->closed = true;
  ::shutdown(open->descriptor, SHUT_RDWR);
}

}  // namespace qs
