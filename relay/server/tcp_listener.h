// Accepts TCP connections for one of the relay's ports.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <string>

#include "relay/server/server_context.h"

namespace qs::relay {

// Each accepted socket gets its own strand as executor, so a connection's handlers never run
// concurrently. Client listeners take a connection slot first and close the socket at once
// when the limits refuse it. Lives as long as the server; its handlers run on the io_context.
class TcpListener {
 public:
  using Handler = std::function<void(boost::asio::ip::tcp::socket, SourceAddress,
                                     ConnectionLimits::Slot)>;

  TcpListener(boost::asio::io_context& io, ServerContext& context, Listener kind,
              Handler on_connection);
  // Binds and listens; false with a readable reason when the port cannot be had.
  bool Open(const std::string& address, uint16_t port, std::string* error);
  uint16_t port() const;
  void Start() { Accept(); }
  void Stop();

 private:
  void Accept();

  boost::asio::io_context& io_;
  ServerContext& context_;
  Listener kind_;
  Handler on_connection_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
};

}  // namespace qs::relay
