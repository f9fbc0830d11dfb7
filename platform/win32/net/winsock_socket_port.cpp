/*
 * Implements the SocketPort calls directly on Winsock. Each method unwraps the handle with Native
 * and makes one Winsock call or a short sequence of them. Failures come back as -1 or false, with
 * the WSAGetLastError code written to `error`. The object's lifetime brackets a
 * WSAStartup/WSACleanup pair. ConnectSocket bounds a connect by a time-out by switching the socket
 * to non-blocking, and switches it back before returning once that switch has succeeded.
 */
#include "platform/win32/net/winsock_socket_port.h"

#include <ws2tcpip.h>

#include <cstring>
#include <string>

namespace qs {

WinsockSocketPort::WinsockSocketPort() {
  WSADATA data;
  // started_ records whether startup succeeded, so the destructor calls WSACleanup only to balance
  // a successful WSAStartup.
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSocketPort::~WinsockSocketPort() {
  if (started_) WSACleanup();
}

int32_t WinsockSocketPort::Send(SocketHandle socket, const uint8_t* data, int32_t length,
                                int32_t& error) {
  int sent = send(Native(socket), reinterpret_cast<const char*>(data), length, 0);
  // Returns the byte count send accepted, which may be less than `length`; on failure it returns
  // -1 with the Winsock code in `error`.
  if (sent == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return sent;
}

int32_t WinsockSocketPort::Receive(SocketHandle socket, uint8_t* data, int32_t length,
                                   int32_t& error) {
  int received = recv(Native(socket), reinterpret_cast<char*>(data), length, 0);
  // 0 means the peer closed its side. -1 means failure, with the Winsock code in `error`; this
  // includes a time-out set through SO_RCVTIMEO by SetTimeouts.
  if (received == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return received;
}

void WinsockSocketPort::Close(SocketHandle socket) { closesocket(Native(socket)); }

SocketHandle WinsockSocketPort::CreateTcpSocket(int32_t& error) {
  // Overlapped, so that the completion port can carry its reads and writes.
  const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED);
  if (socket == INVALID_SOCKET) {
    error = WSAGetLastError();
    return INVALID_SOCKET_HANDLE;
  }
  return Adopt(socket);
}

bool WinsockSocketPort::ConnectSocket(SocketHandle socket, const Ipv4Address& address,
                                      uint16_t port, int32_t timeout_ms, int32_t& error) {
  const SOCKET native = Native(socket);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  std::memcpy(&target.sin_addr, address.data(), address.size());
  // With no positive time-out the connect blocks as long as the system allows; only a positive
  // time-out switches the socket to non-blocking.
  u_long non_blocking = timeout_ms > 0 ? 1 : 0;
  if (timeout_ms > 0 && ioctlsocket(native, FIONBIO, &non_blocking) != 0) {
    error = WSAGetLastError();
    return false;
  }
  int code = 0;
  if (connect(native, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK && timeout_ms > 0) {
      // Writable means connected; a failed connect shows in the exception set.
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(native, &writable);
      FD_SET(native, &failed);
      // Splits milliseconds into seconds and microseconds; e.g. 2500 ms becomes {2, 500000}.
      timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
      // Winsock ignores select's first argument.
      const int ready = select(0, nullptr, &writable, &failed, &limit);
      if (ready == SOCKET_ERROR) {
        code = WSAGetLastError();
      } else if (ready == 0) {
        code = WSAETIMEDOUT;
      } else if (FD_ISSET(native, &failed)) {
        int so_error = 0;
        int length = sizeof so_error;
        getsockopt(native, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length);
        // A socket in the exception set with no stored error still counts as a failed connect.
        code = so_error != 0 ? so_error : WSAECONNREFUSED;
      } else {
        code = 0;
      }
    }
  }
  // Back to blocking whatever the outcome, so that later Send and Receive calls block again.
  if (timeout_ms > 0) {
    u_long blocking = 0;
    ioctlsocket(native, FIONBIO, &blocking);
  }
  if (code != 0) {
    error = code;
    return false;
  }
  return true;
}

std::optional<Ipv4Address> WinsockSocketPort::ResolveIpv4(std::string_view host) {
  std::string name(host);
  if (name.empty()) {
    char local[256] = {};
    // An empty host resolves the local machine's own name. One byte is held back so the zeroed
    // buffer stays NUL-terminated even when the name fills it.
    if (gethostname(local, sizeof local - 1) != 0) return std::nullopt;
    name = local;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Only IPv4 stream addresses are asked for, and only the first result is used.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  Ipv4Address address{};
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address.data(), &ipv4->sin_addr, address.size());
  freeaddrinfo(found);
  return address;
}

bool WinsockSocketPort::SetNoDelay(SocketHandle socket, bool on) {
  const BOOL value = on ? TRUE : FALSE;
  return setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY,
                    reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool WinsockSocketPort::SetTimeouts(SocketHandle socket, int32_t receive_ms, int32_t send_ms) {
  // Milliseconds as a DWORD; 0 waits without limit.
  const DWORD receive = receive_ms > 0 ? static_cast<DWORD>(receive_ms) : 0;
  const DWORD send = send_ms > 0 ? static_cast<DWORD>(send_ms) : 0;
  // Returns true only when both options are set; if the receive time-out fails, the send time-out
  // is not attempted.
  return setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO,
                    reinterpret_cast<const char*>(&receive), sizeof receive) == 0 &&
         setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO,
                    reinterpret_cast<const char*>(&send), sizeof send) == 0;
}

void WinsockSocketPort::Shutdown(SocketHandle socket) {
  shutdown(Native(socket), SD_BOTH);
  // cancel_io_ is looked up in KERNEL32 at run time, and where it is not found only shutdown runs.
  // A null OVERLAPPED cancels all of the socket's pending I/O, whichever thread issued it.
  if (cancel_io_) cancel_io_(reinterpret_cast<HANDLE>(Native(socket)), nullptr);
}

}  // namespace qs
