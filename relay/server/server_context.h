// What every listener and connection of the relay shares.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "relay/core/relay.h"
#include "relay/server/connection_limits.h"
#include "relay/server/options.h"

namespace qs::relay {

enum class Listener { kDirect, kHttp, kAdmin };
constexpr size_t LISTENER_KINDS = 3;
const char* Name(Listener listener);

// Counters for the metrics page; updated from any thread.
struct ServerCounters {
  std::atomic<int64_t> open[LISTENER_KINDS] = {};
  std::atomic<uint64_t> accepted[LISTENER_KINDS] = {};
  std::atomic<uint64_t> refused_total{0};        // over --max-connections
  std::atomic<uint64_t> refused_per_address{0};  // over --max-connections-per-address
  std::atomic<uint64_t> bad_records{0};          // direct: unknown code or bad length
  std::atomic<uint64_t> http_errors{0};          // HTTP requests answered with 4xx
  std::atomic<uint64_t> timeouts{0};
};

// Owned by RelayServer, which outlives every connection.
struct ServerContext {
  const ServerOptions& options;
  Relay& relay;
  ConnectionLimits& limits;
  ServerCounters& counters;
};

inline TimePoint Now() { return std::chrono::steady_clock::now(); }

}  // namespace qs::relay
