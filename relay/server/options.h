// The relay's command line and configuration file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "relay/core/relay_config.h"

namespace qs::relay {

struct ServerOptions {
  std::string bind = "0.0.0.0";  // direct and HTTP listeners
  uint16_t port = 4663;          // direct TCP
  uint16_t http_port = 80;
  std::string admin_bind = "127.0.0.1";
  uint16_t admin_port = 4680;
  unsigned threads = 0;  // 0: one per core
  size_t max_connections = 50000;
  size_t max_connections_per_address = 512;
  std::chrono::milliseconds idle_timeout{300'000};    // between requests
  std::chrono::milliseconds request_timeout{30'000};  // to finish a request once begun
  size_t http_max_target = 1024;
  size_t http_max_header = 8192;
  std::string log_level = "info";
  RelayConfig relay;
};

// Reads the command line and, with --config FILE, the same keys from a file (key = value).
// Returns an exit code when the program should end now (--help, --version, a bad option).
std::optional<int> ParseOptions(int argc, char** argv, ServerOptions& options);

}  // namespace qs::relay
