// One request to the relay and its answer, on a pooled connection: the record's bytes as they
// are over a direct connection, Base64 in the URL of a GET over HTTP. Connection loss is
// repaired inside the call through the reconnect policy, so callers see success or final failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/net/connection_manager.h"
#include "core/net/connection_pool.h"
#include "core/net/http_client.h"
#include "core/net/socket_port.h"
#include "core/ui/ui_port.h"

namespace qs {

// Accepted types of every relay request over HTTP.
inline constexpr std::array<std::string_view, 3> RELAY_ACCEPT_TYPES = {
    "application/octet-stream", "text/html", "*/*"};

// "/req?" + Base64 of `record` + ":" + `suffix` (100000 to 999999, which keeps caches out).
std::string RelayObjectName(std::string_view record, int32_t suffix);

// Thread-safe: several threads may exchange at once, each on the connection it borrowed.
// The manager, ports and run state must outlive it.
class RelayExchange {
 public:
  RelayExchange(ConnectionManager& manager, SocketPort& sockets, UiPort& ui, const RunState& run);

  // Sends `request` and writes the answer's first `answer_length` bytes (at least 1) to
  // `answer`. Blocks; the caller holds `connection` for the call. False on final failure.
  bool ExchangeRequest(PooledConnection& connection, std::string_view request, Bytes& answer,
                       size_t answer_length);

  // A random number for an object name suffix.
  int32_t NextObjectSuffix();

 private:
  enum class Step { kSucceeded, kRetry, kFailed };
  Step ExchangeDirect(PooledConnection& connection, std::string_view request, Bytes& answer,
                      size_t answer_length);
  Step ExchangeHttp(PooledConnection& connection, std::string_view request, Bytes& answer,
                    size_t answer_length, int& mismatches);
  Step ReconnectAfterFailure();
  // A direct connection failed before its first answer byte; its handle is closed.
  Step FailedBeforeTheAnswer(PooledConnection& connection);

  ConnectionManager& manager_;
  SocketPort& sockets_;
  UiPort& ui_;
  const RunState& run_;
  std::mutex random_lock_;
  std::mt19937 random_;
};

}  // namespace qs
