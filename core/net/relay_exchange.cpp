#include "core/net/relay_exchange.h"

#include <memory>

#include "core/codec/base64.h"
#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"
#include "core/net/relay_records.h"

namespace qs {
namespace {

// Direct receive buffer: starts at 3000 bytes and grows by 3000 when less than 500 remain;
// each receive takes at most 500 bytes.
constexpr size_t kReceiveBufferStep = 3000;
constexpr size_t kReceiveChunk = 500;
constexpr int32_t kHttpBodyChunk = 8192;
constexpr int kMaxLengthMismatches = 3;

// The whole remaining body of `request`; false when a read failed.
bool ReadWholeBody(HttpRequest& request, Bytes& body) {
  char chunk[kHttpBodyChunk];
  for (;;) {
    const int32_t n = request.ReadBody(chunk, kHttpBodyChunk);
    if (n < 0) return false;
    if (n == 0) return true;
    body.append(chunk, static_cast<size_t>(n));
  }
}

// How a request shows in the log: its code and length. Records are never logged: the join's
// carries the key offer, and its answer the wrapped session key.
std::string Described(std::string_view request) {
  const int32_t code = request.size() >= 4 ? LoadI32(request.data()) : -1;
  return "Request " + std::to_string(code) + " (" + std::to_string(request.size()) + " bytes)";
}

// The requests a session repeats all along (event polls, keep-alives, the hello of each new
// data connection): their successes are not logged, so that a long session leaves room in the
// log for what goes wrong.
bool Routine(std::string_view request) {
  if (request.size() < 4) return false;
  const int32_t code = LoadI32(request.data());
  return code == REQUEST_HELLO || code == REQUEST_WAIT_EVENT || code == REQUEST_KEEP_ALIVE;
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
  int mismatches = 0;
  for (;;) {
    if (connection.Interrupted) {
      WriteLog(Described(request) + " interrupted.");
      return false;
    }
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
    if (step == Step::kFailed) {
      WriteLog(Described(request) + " failed.");
      return false;
    }
    if (step == Step::kSucceeded) {
      manager_.ResetReconnectCount();
      if (!Routine(request)) {
        WriteLog(Described(request) + " answered: " + std::to_string(answer.size()) + " bytes.");
      }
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

RelayExchange::Step RelayExchange::FailedBeforeTheAnswer(PooledConnection& connection) {
  manager_.Pool().CloseHandle(connection);
  if (!connection.Fresh) {
    // The handle sat idle in the pool and the relay may have closed it meanwhile: that is no
    // outage, and a new connection is tried at once. One opened for this exchange that fails
    // the same way goes through the reconnect wait.
    WriteLog("Reused connection: trying again at once on a new one.");
    return Step::kRetry;
  }
  return ReconnectAfterFailure();
}

RelayExchange::Step RelayExchange::ExchangeDirect(PooledConnection& connection,
                                                  std::string_view request, Bytes& answer,
                                                  size_t answer_length) {
  const SocketHandle socket = connection.Handle;
  // The relay holds some answers for minutes: an exchange waits as long as the relay takes.
  sockets_.SetTimeouts(socket, 0, 0);

  size_t sent = 0;
  int32_t error = 0;
  while (sent < request.size()) {
    const std::string_view rest = request.substr(sent);
    const int32_t n = sockets_.Send(socket, reinterpret_cast<const uint8_t*>(rest.data()),
                                    static_cast<int32_t>(rest.size()), error);
    if (n <= 0) {
      WriteLog(Described(request) + ": send failed (error " + std::to_string(error) + ").");
      return FailedBeforeTheAnswer(connection);
    }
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
      const std::string what = n == 0 ? std::string("connection closed")
                                      : "receive failed (error " + std::to_string(error) + ")";
      WriteLog(Described(request) + ": " + what + " after " + std::to_string(have) + " of " +
               std::to_string(answer_length) + " answer bytes.");
      if (have == 0) return FailedBeforeTheAnswer(connection);
      manager_.Pool().CloseHandle(connection);
      return ReconnectAfterFailure();
    }
    connection.Fresh = true;  // it answered: a later failure is no stale idle handle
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
  const std::string object_name = RelayObjectName(request, NextObjectSuffix());
  std::unique_ptr<HttpRequest> http = connection.Http->OpenRequest(
      "GET", object_name, RELAY_ACCEPT_TYPES, HTTP_FLAG_KEEP_CONNECTION | HTTP_FLAG_NO_CACHE);
  if (http == nullptr) {
    WriteLog(Described(request) + " over HTTP: no request: " + connection.Http->LastError());
    return Step::kFailed;
  }
  // The relay holds some answers for minutes; no time-out of ours cuts them short.
  http->SetReceiveTimeout(std::chrono::milliseconds(0));

  bool ok = false;
  bool with_login = false;
  for (;;) {
    const bool sent = http->Send({});
    // Headers are logged where they explain something: a login, a refusal. The log redacts
    // the credentials and the request record in the URL.
    if (with_login) WriteLog("Headers being sent: " + http->RequestHeaders());
    if (!sent) {
      WriteLog(Described(request) + " over HTTP: no answer: " + http->LastError());
      break;
    }
    const int32_t status = http->StatusCode();
    if (status == 200) {
      manager_.ResetReconnectCount();
      ok = true;
      break;
    }
    WriteLog(Described(request) + " over HTTP: status " + std::to_string(status) + ".");
    WriteLog("Headers received: " + http->ResponseHeaders());
    if (status != 401 && status != 407) break;
    Bytes page;
    ReadWholeBody(*http, page);
    WriteLog("Auth needed (a page of " + std::to_string(page.size()) + " bytes). Display box ...");
    if (!ApplyProxyCredentials(*http, EXCHANGE_CREDENTIAL_LENGTH, ui_, run_)) {
      WriteLog("No retry.");
      return Step::kFailed;
    }
    with_login = true;
  }

  Bytes body;
  if (ok && !ReadWholeBody(*http, body)) {
    WriteLog(Described(request) + " over HTTP: reading the answer failed: " + http->LastError());
    ok = false;
  }
  if (!ok) {
    http.reset();
    manager_.Pool().CloseHandle(connection);
    return ReconnectAfterFailure();
  }

  manager_.SetHasConnected();
  http.reset();
  Bytes decoded;
  Base64Decode(body, decoded);
  if (decoded.size() == answer_length) {
    answer = std::move(decoded);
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
