/*
 * Maps this port's own socket handles to shared OpenSocket records under one mutex, and runs each
 * BSD socket call on the descriptor of the record it looks up. Every operation first copies the
 * record's shared pointer through Find, so a concurrent Close can erase the map entry without the
 * descriptor closing under a running call. Close and the destructor set the record's closed flag
 * before shutting the socket down. Send, Receive and ConnectSocket read that flag after their
 * system call and report ECONNABORTED for a wake-up caused here. Other failures come back as errno
 * values through the error parameter.
 */
#include "platform/posix/net/bsd_socket_port.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace qs {

struct BsdSocketPort::OpenSocket {
  explicit OpenSocket(int fd) : descriptor(fd) {}
  // Runs when the last shared pointer is released, which is either the map's or that of a call
  // still blocked on the socket.
  ~OpenSocket() { ::close(descriptor); }
  const int descriptor;
  // Atomic because Close or the destructor sets it while other threads' calls read it.
  std::atomic<bool> closed{false};
};

BsdSocketPort::~BsdSocketPort() {
  std::lock_guard<std::mutex> lock(lock_);
  for (auto& [handle, socket] : sockets_) {
    socket->closed = true;
    ::shutdown(socket->descriptor, SHUT_RDWR);
  }
  // Dropping the map's references closes idle descriptors now; those held by a blocked call close
  // when that call returns.
  sockets_.clear();
}

SocketHandle BsdSocketPort::Adopt(int descriptor) {
  std::lock_guard<std::mutex> lock(lock_);
  // Handles start at 1 and only grow, so a closed handle's number is never given to another
  // socket.
  const SocketHandle handle = next_handle_++;
  sockets_.emplace(handle, std::make_shared<OpenSocket>(descriptor));
  return handle;
}

std::shared_ptr<BsdSocketPort::OpenSocket> BsdSocketPort::Find(SocketHandle socket) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = sockets_.find(socket);
  // Returns a copy of the pointer, which keeps the record alive for the caller even after Close
  // erases it.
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
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE; EINTR
    // retries the call.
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
    // The record is taken out under the lock but shut down outside it; a second Close of the same
    // handle finds nothing and returns.
    open = std::move(it->second);
    sockets_.erase(it);
  }
  open->closed = true;
  ::shutdown(open->descriptor, SHUT_RDWR);
}

SocketHandle BsdSocketPort::CreateTcpSocket(int32_t& error) {
  // SOCK_CLOEXEC keeps the descriptor from passing to programs this process starts.
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (descriptor < 0) {
    error = errno;
    return INVALID_SOCKET_HANDLE;
  }
  return Adopt(descriptor);
}

bool BsdSocketPort::ConnectSocket(SocketHandle socket, const Ipv4Address& address,
                                  uint16_t port, int32_t timeout_ms, int32_t& error) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  if (open == nullptr) {
    error = EBADF;
    return false;
  }
  const int fd = open->descriptor;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  std::memcpy(&target.sin_addr, address.data(), address.size());
  const int flags = ::fcntl(fd, F_GETFL);
  // With no time-out the connect blocks with the descriptor's own flags; otherwise it goes
  // non-blocking so poll can bound the wait.
  if (timeout_ms > 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  int code = result == 0 ? 0 : errno;
  if (result != 0 && code == EINPROGRESS && timeout_ms > 0) {
    // Writable within the time-out means the connect has finished; SO_ERROR tells how.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    code = ETIMEDOUT;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd waiting{fd, POLLOUT, 0};
      // The wait is recomputed from the deadline on each pass: with 2000 ms and an interrupt after
      // 500 ms, the next poll waits about 1500 ms.
      const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        int so_error = 0;
        socklen_t length = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length);
        code = so_error;
      }
      break;
    }
  }
  // Restores the original flags so later Send and Receive calls block again.
  if (timeout_ms > 0) ::fcntl(fd, F_SETFL, flags);
  // A Close during the connect wins over its outcome, even a successful one.
  if (open->closed) code = ECONNABORTED;
  if (code != 0) {
    error = code;
    return false;
  }
  return true;
}

std::optional<Ipv4Address> BsdSocketPort::ResolveIpv4(std::string_view host) {
  std::string name(host);
  if (name.empty()) {
    char local[256] = {};
    // The size minus one keeps a terminating zero in the buffer when the name fills it.
    if (::gethostname(local, sizeof local - 1) != 0) return std::nullopt;
    name = local;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  Ipv4Address address{};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // Only the first result is used; the bytes are copied in network order as they stand in
  // sin_addr.
  std::memcpy(address.data(), &ipv4->sin_addr, address.size());
  ::freeaddrinfo(found);
  return address;
}

bool BsdSocketPort::SetNoDelay(SocketHandle socket, bool on) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  const int value = on ? 1 : 0;
  // An unknown handle gives false without touching any socket.
  return open != nullptr &&
         ::setsockopt(open->descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool BsdSocketPort::SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  if (open == nullptr) return false;
  const auto as_timeval = [](int32_t ms) {
    timeval value{};
    // A zero or negative time-out leaves a zero timeval, which the socket options treat as no
    // time-out; 1500 ms becomes 1 s and 500000 µs.
    if (ms > 0) {
      value.tv_sec = ms / 1000;
      value.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    }
    return value;
  };
  const timeval receive = as_timeval(receive_ms);
  const timeval send = as_timeval(send_ms);
  // The send time-out is set only when the receive one succeeded; either failure gives false.
  return ::setsockopt(open->descriptor, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) == 0 &&
         ::setsockopt(open->descriptor, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) == 0;
}

void BsdSocketPort::Shutdown(SocketHandle socket) {
  std::shared_ptr<OpenSocket> open = Find(socket);
  // Unlike Close, the handle stays registered and closed stays false, so calls woken here get the
  // plain socket result rather than ECONNABORTED.
  if (open != nullptr) ::shutdown(open->descriptor, SHUT_RDWR);
}

}  // namespace qs
