/*
 * Opens a listening socket for one relay port and runs its accept loop on the io_context. Each
 * accepted socket gets a fresh strand as its executor. Client listeners, unlike the admin one,
 * first ask ConnectionLimits for a slot keyed by the peer's source address. Admitted sockets get
 * TCP options set and are handed, with their slot, to the Handler given at construction. Open()
 * has to succeed before Start(). Stop() closes the acceptor and cancels the retry timer; the
 * pending handler then returns without accepting again, which ends the loop.
 */
#include "relay/server/tcp_listener.h"

#include <boost/asio/strand.hpp>
#include <spdlog/spdlog.h>

namespace qs::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const char* Name(Listener listener) {
  switch (listener) {
    case Listener::kDirect: return "direct";
    case Listener::kHttp: return "http";
    case Listener::kAdmin: return "admin";
  }
  // Reached only for a value outside the three enumerators, such as one cast from an integer.
  return "unknown";
}

TcpListener::TcpListener(asio::io_context& io, ServerContext& context, Listener kind,
                         Handler on_connection)
    : io_(io),
      context_(context),
      kind_(kind),
      on_connection_(std::move(on_connection)),
      acceptor_(io),
      retry_(io) {}

bool TcpListener::Open(const std::string& address, uint16_t port, std::string* error) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    *error = "bad address " + address;
    return false;
  }
  const tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only if the one before it succeeded, so ec holds the first failure.
  // reuse_address lets the port be bound again while earlier connections on it linger in
  // TIME_WAIT.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + " port " + std::to_string(port) + ": " +
             ec.message();
    return false;
  }
  return true;
}

uint16_t TcpListener::port() const {
  boost::system::error_code ec;
  const auto endpoint = acceptor_.local_endpoint(ec);
  // Reports 0 when the acceptor is not open or not bound; after binding port 0 it reports the port
  // the kernel chose.
  return ec ? 0 : endpoint.port();
}

void TcpListener::Stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
}

void TcpListener::Accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](boost::system::error_code ec,
                                                        tcp::socket socket) {
    // After Stop() the completion is either aborted or races with the close; in both cases no new
    // accept is posted.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Out of descriptors or memory: pause instead of spinning on the same error.
      spdlog::warn("{} listener: accept failed: {}", Name(kind_), ec.message());
      // Stop() cancels this wait, so `wait` then carries an error and Accept() is not called
      // again.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](boost::system::error_code wait) {
        if (!wait) Accept();
      });
      return;
    }
    boost::system::error_code peer_ec;
    const auto peer = socket.remote_endpoint(peer_ec);
    // If the peer address cannot be read, the socket is dropped without a slot and closes when the
    // handler returns.
    if (!peer_ec) {
      SourceAddress source = MakeSourceAddress(peer.address());
      ConnectionLimits::Slot slot;
      bool admitted = true;
      // Admin connections skip the limits and pass on an empty Slot.
      if (kind_ != Listener::kAdmin) {
        ConnectionLimits::Refusal refusal{};
        auto acquired = context_.limits.TryAcquire(source.key, &refusal);
        if (acquired) {
          slot = std::move(*acquired);
        } else {
          admitted = false;
          (refusal == ConnectionLimits::Refusal::kTotal ? context_.counters.refused_total
                                                        : context_.counters.refused_per_address)
              .fetch_add(1, std::memory_order_relaxed);
        }
      }
      // A refused socket is destroyed at the end of this handler, so the client sees a close
      // without a single byte.
      if (admitted) {
        // Failures to set these options are not checked; the connection is served anyway.
        socket.set_option(tcp::no_delay(true), peer_ec);
        socket.set_option(asio::socket_base::keep_alive(true), peer_ec);
        context_.counters.accepted[static_cast<size_t>(kind_)].fetch_add(
            1, std::memory_order_relaxed);
        on_connection_(std::move(socket), std::move(source), std::move(slot));
      }
    }
    Accept();
  });
}

}  // namespace qs::relay
