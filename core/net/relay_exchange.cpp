#include "core/net/relay_exchange.h"

#include <memory>

#include "core/codec/base64.h"
#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"

namespace qs {
namespace {

// Direct receive buffer: starts at 3000 bytes and grows by 3000 when less than 500 remain;
// each receive takes at most 500 bytes.
constexpr size_t kReceiveBufferStep = 3000;
constexpr size_t kReceiveChunk = 500;
constexpr int32_t kHttpBodyChunk = 8192;
constexpr int kMaxLengthMismatches = 3;

// The whole remaining body of `request`; false when a read failed.
bool ReadWholeBody(HttpRequest& request, Bytes& body, bool log_chunks) {
  char chunk[kHttpBodyChunk];
  for (;;) {
    const int32_t n = request.ReadBody(chunk, kHttpBodyChunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (log_chunks) WriteLog("Read " + std::to_string(n) + " bytes.");
    body.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

std::string RelayObjectName(std::string_view record, int32_t suffix) {
  return "/req?" + Base64Encode(record) + ":" + std::to_string(suffix);
}

RelayExchange::RelayExchange(ConnectionManager& manager, SocketPort& sockets, UiPort& ui,
                             const RunState& run)
    : manager_(manager), sockets_(sockets), ui_(ui), run_(run), random_(std::random_device{}()) {}

int32_t RelayExchange::NextObjectSuffix() {
  std::lock_guard<std::mutex> lock(random_lock_);
  return std::uniform_int_distribution<int32_t>(100000, 999999)(random_);
}

bool RelayExchange::ExchangeRequest(PooledConnection& connection, std::string_view request,
                                    Bytes& answer, size_t answer_length) {
  WriteLog("Request & Answer");
  WriteLog("Entering connect/reconnect loop ...");
  int mismatches = 0;
  for (;;) {
    if (!connection.HasHandle()) manager_.ConnectToRelay(connection);
    if (!connection.HasHandle()) {
      if (!manager_.RequestReconnect()) {
        WriteLog("Reconnect failed. Exiting ...");
        return false;
      }
      continue;
    }
    Step step;
    if (connection.Port == DIRECT_PORT) {
      step = ExchangeDirect(connection, request, answer, answer_length);
    } else if (connection.Port == HTTP_PORT) {
      step = ExchangeHttp(connection, request, answer, answer_length, mismatches);
    } else {
      WriteLog("Unexpected protocol value: " + std::to_string(connection.Port));
      return false;
    }
    if (step == Step::kFailed) return false;
    if (step == Step::kSucceeded) {
      manager_.ResetReconnectCount();
      connection.Fresh = false;
      return true;
    }
  }
}

RelayExchange::Step RelayExchange::ReconnectAfterFailure() {
  if (!manager_.RequestReconnect()) {
    WriteLog("Reconnect failed. Exiting ...");
    return Step::kFailed;
  }
  return Step::kRetry;
}

RelayExchange::Step RelayExchange::ExchangeDirect(PooledConnection& connection,
                                                  std::string_view request, Bytes& answer,
                                                  size_t answer_length) {
  const SocketHandle socket = connection.Handle;
  // A pooled connection may have been tuned for data (10 s time-outs), but the relay holds
  // some answers for minutes: an exchange waits as long as the relay takes.
  sockets_.SetTimeouts(socket, 0, 0);

  size_t sent = 0;
  int32_t error = 0;
  while (sent < request.size()) {
    const std::string_view rest = request.substr(sent);
    LogEscapedBytes("Writing request: ", rest);
    const int32_t n = sockets_.Send(socket, reinterpret_cast<const uint8_t*>(rest.data()),
                                    static_cast<int32_t>(rest.size()), error);
    if (n <= 0) {
      // The whole exchange is repeated on a new connection.
      manager_.Pool().CloseHandle(connection);
      return Step::kRetry;
    }
    WriteLog("Written: " + std::to_string(n) + " bytes.");
    sent += static_cast<size_t>(n);
  }

  Bytes received(kReceiveBufferStep, '\0');
  size_t have = 0;
  for (;;) {
    if (received.size() - have < kReceiveChunk) received.resize(received.size() + kReceiveBufferStep);
    error = 0;
    const int32_t n = sockets_.Receive(socket, reinterpret_cast<uint8_t*>(received.data() + have),
                                       static_cast<int32_t>(kReceiveChunk), error);
    if (n <= 0) {
      WriteLog("Failed: " + std::to_string(error));
      manager_.Pool().CloseHandle(connection);
      return ReconnectAfterFailure();
    }
    LogEscapedBytes("Receiving: ", std::string_view(received).substr(have, static_cast<size_t>(n)));
    have += static_cast<size_t>(n);
    if (have >= answer_length) {
      answer.assign(received, 0, answer_length);
      return Step::kSucceeded;
    }
  }
}

RelayExchange::Step RelayExchange::ExchangeHttp(PooledConnection& connection,
                                                std::string_view request, Bytes& answer,
                                                size_t answer_length, int& mismatches) {
  WriteLog("Peek & Encode send data ...");
  const std::string object_name = RelayObjectName(request, NextObjectSuffix());
  WriteLog("Encoded. Request is: " + object_name);
  WriteLog("Open request ...");
  std::unique_ptr<HttpRequest> http = connection.Http->OpenRequest(
      "GET", object_name, RELAY_ACCEPT_TYPES, HTTP_FLAG_KEEP_CONNECTION | HTTP_FLAG_NO_CACHE);
  if (http == nullptr) {
    WriteLog("Failed: " + connection.Http->LastError());
    return Step::kFailed;
  }
  // The relay holds some answers for minutes; no time-out of ours cuts them short.
  http->SetReceiveTimeout(std::chrono::milliseconds(0));
  WriteLog("Succeeded. Enter send request loop ...");

  bool ok = false;
  for (;;) {
    WriteLog("Transferlog ...");
    WriteLog("Headers being sent: " + http->RequestHeaders());
    WriteLog("Send request ...");
    const bool sent = http->Send({});
    WriteLog("Transferlog ...");
    WriteLog("Headers received: " + http->ResponseHeaders());
    WriteLog("Logged.");
    if (!sent) {
      WriteLog("Failed: " + http->LastError());
      break;
    }
    WriteLog("Sent. Query status code ...");
    const int32_t status = http->StatusCode();
    WriteLog("Status: " + std::to_string(status));
    if (status == 200) {
      manager_.ResetReconnectCount();
      WriteLog("OK");
      ok = true;
      break;
    }
    if (status != 401 && status != 407) break;
    WriteLog("Auth needed. Read HTML ...");
    Bytes page;
    ReadWholeBody(*http, page, false);
    LogEscapedBytes("Reply: ", page);
    WriteLog("Read. display box ...");
    if (!ApplyProxyCredentials(*http, EXCHANGE_CREDENTIAL_LENGTH, ui_, run_)) {
      WriteLog("No retry.");
      return Step::kFailed;
    }
  }
  WriteLog("Loop left.");

  Bytes body;
  if (ok) {
    WriteLog("Reading ...");
    if (!ReadWholeBody(*http, body, true)) {
      WriteLog("Failed.");
      ok = false;
    }
    LogEscapedBytes("Reply: ", body);
  }
  if (!ok) {
    WriteLog("Failed. Close handles ...");
    http.reset();
    manager_.Pool().CloseHandle(connection);
    const Step step = ReconnectAfterFailure();
    if (step == Step::kRetry) WriteLog("Reconnect called.");
    return step;
  }

  manager_.SetHasConnected();
  WriteLog("Setting \"Has Connected\" flag.");
  WriteLog("All read. Closing request ...");
  http.reset();
  WriteLog("Closed. Decoding ...");
  Bytes decoded;
  Base64Decode(body, decoded);
  WriteLog("Decoded. Checking length ...");
  if (decoded.size() == answer_length) {
    WriteLog("Checked. Poke ...");
    answer = std::move(decoded);
    WriteLog("Poked.");
    return Step::kSucceeded;
  }
  WriteLog("Length of reply (" + std::to_string(decoded.size()) +
           ") differs from requested reply length: (" + std::to_string(answer_length) + ")");
  if (++mismatches >= kMaxLengthMismatches) {
    WriteLog("Failed 3 times. Exit because of that.");
    return Step::kFailed;
  }
  return Step::kRetry;
}

}  // namespace qs
