// quillscope-relay: the relay server both ends of a Quillscope session join.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <thread>

#include "relay/server/options.h"
#include "relay/server/relay_server.h"

namespace {

// Every client holds a few connections; let the process use as many descriptors as it may.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qs::relay::ServerOptions options;
  if (const auto exit_code = qs::relay::ParseOptions(argc, argv, options)) return *exit_code;

  auto logger = spdlog::stderr_color_mt("relay");
  spdlog::set_default_logger(logger);
  spdlog::set_level(spdlog::level::from_str(options.log_level));
  spdlog::set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ %v");
  RaiseDescriptorLimit();

  qs::relay::RelayServer server(options);
  std::string error;
  if (!server.Open(&error)) {
    spdlog::error("{}", error);
    return 1;
  }
  // One line on stdout for scripts and tests that start the relay on port 0.
  std::printf("listening direct=%u http=%u admin=%u\n", server.direct_port(), server.http_port(),
              server.admin_port());
  std::fflush(stdout);
  spdlog::info("quillscope-relay {} listening: direct {}:{}, http {}:{}, admin {}:{}{}",
               QS_RELAY_VERSION, options.bind, server.direct_port(), options.bind,
               server.http_port(), options.admin_bind, server.admin_port(),
               options.relay.open_sessions ? ", open sessions" : "");

  boost::asio::io_context signal_io;
  boost::asio::signal_set signals(signal_io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int signal) {
    if (ec) return;
    spdlog::info("signal {}: stopping", signal);
    server.Stop();
  });
  std::thread signal_thread([&] { signal_io.run(); });
  server.Run();
  signal_io.stop();
  signal_thread.join();
  spdlog::info("stopped");
  return 0;
}
