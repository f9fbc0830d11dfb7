#include "platform/win32/net/winsock_socket_port.h"

namespace qs {

WinsockSocketPort::WinsockSocketPort() {
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSocketPort::~WinsockSocketPort() {
  if (started_) WSACleanup();
}

int32_t WinsockSocketPort::Send(SocketHandle socket, const uint8_t* data, int32_t length,
                                int32_t& error) {
  int sent = send(Native(socket), reinterpret_cast<const char*>(data), length, 0);
  if (sent == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return sent;
}

int32_t WinsockSocketPort::Receive(SocketHandle socket, uint8_t* data, int32_t length,
                                   int32_t& error) {
  int received = recv(Native(socket), reinterpret_cast<char*>(data), length, 0);
  if (received == SOCKET_ERROR) {
    error = WSAGetLastError();
    return -1;
  }
  return received;
}

void WinsockSocketPort::Close(SocketHandle socket) { closesocket(Native(socket)); }

}  // namespace qs
