/*
 * Builds the server from its options: the connection limits, the Relay and the counters are
 * gathered into one context that the three listeners share, and each listener turns an accepted
 * socket into its connection type. Run starts the listeners and a 100 ms tick on a strand, then
 * runs the io_context on the configured number of threads. When those threads return, it closes
 * any HTTP connection still alive. Stop posts the shutdown to the same strand, which lets the
 * signal thread call it.
 */
#include "relay/server/relay_server.h"

#include <spdlog/spdlog.h>

#include <thread>
#include <vector>

#include "relay/server/admin_api.h"
#include "relay/server/direct_connection.h"
#include "relay/server/http_connection.h"

namespace qs::relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTickInterval = std::chrono::milliseconds(100);

// Warnings go to warn; every other level is logged at info.
void LogSessionEvent(LogLevel level, const std::string& line) {
  if (level == LogLevel::kWarning) {
    spdlog::warn("{}", line);
  } else {
    spdlog::info("{}", line);
  }
}

// An address that does not parse, such as a host name, counts as not loopback and triggers the
// warning.
bool IsLoopback(const std::string& address) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  return !ec && ip.is_loopback();
}

}  // namespace

RelayServer::RelayServer(ServerOptions options)
    : options_(std::move(options)),
      limits_(options_.max_connections, options_.max_connections_per_address),
      relay_(options_.relay, random_, LogSessionEvent),
      context_{options_, relay_, limits_, counters_},
      direct_(io_, context_, Listener::kDirect,
              [this](tcp::socket socket, SourceAddress source, ConnectionLimits::Slot slot) {
                // No reference is kept here; the connection's own pending handlers keep it alive.
                std::make_shared<DirectConnection>(std::move(socket), std::move(source), context_,
                                                   std::move(slot))
                    ->Start();
              }),
      http_(io_, context_, Listener::kHttp,
            [this](tcp::socket socket, SourceAddress source, ConnectionLimits::Slot slot) {
              // HTTP connections are also tracked weakly, so Run can close at shutdown those still
              // kept alive by a request waiting in the Relay.
              auto connection = std::make_shared<HttpConnection>(
                  std::move(socket), std::move(source), context_, std::move(slot));
              {
                std::lock_guard<std::mutex> lock(http_lock_);
                // Ended connections are dropped whenever the list has doubled since.
                if (http_connections_.size() >= 2 * http_live_after_prune_ + 64) {
                  std::erase_if(http_connections_, [](const auto& c) { return c.expired(); });
                  http_live_after_prune_ = http_connections_.size();
                }
                http_connections_.push_back(connection);
              }
              connection->Start();
            }),
      admin_(io_, context_, Listener::kAdmin,
             [this](tcp::socket socket, SourceAddress, ConnectionLimits::Slot) {
               // Admin connections ignore the source address and the slot.
               std::make_shared<AdminConnection>(std::move(socket), context_)->Start();
             }),
      control_(asio::make_strand(io_)),
      tick_timer_(control_) {}

RelayServer::~RelayServer() = default;

bool RelayServer::Open(std::string* error) {
  // Stops at the first listener that fails to open, which has set error.
  if (!direct_.Open(options_.bind, options_.port, error) ||
      !http_.Open(options_.bind, options_.http_port, error) ||
      !admin_.Open(options_.admin_bind, options_.admin_port, error)) {
    return false;
  }
  if (!IsLoopback(options_.admin_bind)) {
    spdlog::warn("the admin API listens on {}, which is not loopback: anyone who reaches it can "
                 "create and end sessions",
                 options_.admin_bind);
  }
  return true;
}

// The timer runs on control_, so ticks never overlap each other or Stop's handler; a cancelled
// wait ends the chain.
void RelayServer::Tick() {
  relay_.Tick(Now());
  tick_timer_.expires_after(kTickInterval);
  tick_timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) Tick();
  });
}

void RelayServer::Run() {
  direct_.Start();
  http_.Start();
  admin_.Start();
  Tick();
  unsigned threads = options_.threads ? options_.threads : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0.
  if (threads == 0) threads = 1;
  std::vector<std::thread> workers;
  // The calling thread runs the io_context too, so the loop starts at 1.
  for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { io_.run(); });
  io_.run();
  for (auto& worker : workers) worker.join();
  std::vector<std::weak_ptr<HttpConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(http_lock_);
    // The list is taken under the lock, and the connections are closed outside it.
    connections.swap(http_connections_);
  }
  for (const auto& weak : connections) {
    // Calling Close off the strand is done only here, after every worker has joined.
    if (auto connection = weak.lock()) connection->CloseAtShutdown();
  }
}

void RelayServer::Stop() {
  asio::post(control_, [this] {
    direct_.Stop();
    http_.Stop();
    admin_.Stop();
    tick_timer_.cancel();
    // io_.stop makes every run() return even while work is still pending.
    io_.stop();
  });
}

}  // namespace qs::relay
