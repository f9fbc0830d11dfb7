// The relay process: the session logic, its three listeners and the worker threads.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/server/options.h"
#include "relay/server/server_context.h"
#include "relay/server/system_random.h"
#include "relay/server/tcp_listener.h"

namespace qs::relay {

class HttpConnection;

// Open() binds the ports, Run() serves on `threads` threads (one per core by default) until
// Stop(), which may be called from any thread or a signal handler's completion.
class RelayServer {
 public:
  explicit RelayServer(ServerOptions options);
  ~RelayServer();

  bool Open(std::string* error);
  void Run();
  void Stop();

  uint16_t direct_port() const { return direct_.port(); }
  uint16_t http_port() const { return http_.port(); }
  uint16_t admin_port() const { return admin_.port(); }

 private:
  void Tick();

  ServerOptions options_;
  // Before the io_context: handlers it destroys last may still release connection slots.
  ConnectionLimits limits_;
  ServerCounters counters_;
  boost::asio::io_context io_;
  SystemRandom random_;
  Relay relay_;
  ServerContext context_;
  TcpListener direct_;
  TcpListener http_;
  TcpListener admin_;
  // The tick timer's handler and Stop()'s work run on this strand: with several worker threads
  // they would otherwise use the timer at the same time (a timer is not safe for that).
  boost::asio::strand<boost::asio::io_context::executor_type> control_;
  boost::asio::steady_timer tick_timer_;
  // The HTTP connections served, so that Run() can close those whose request the Relay still
  // holds once the workers have ended (such a connection and its link keep each other alive).
  std::mutex http_lock_;
  std::vector<std::weak_ptr<HttpConnection>> http_connections_;
  size_t http_live_after_prune_ = 0;
};

}  // namespace qs::relay
