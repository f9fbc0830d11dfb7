#include "core/net/http_tunnel.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"

namespace qs {
namespace {

std::string HandleText(const HttpConnection* connection) {
  return std::to_string(connection == nullptr ? 0 : connection->Id());
}

}  // namespace

HttpTunnel::HttpTunnel(ConnectionManager& manager, RelayExchange& exchange,
                       CompletionQueue& queue, UiPort& ui, RunState& run,
                       std::function<RelayIdentity()> identity, TunnelBatchHooks hooks)
    : manager_(manager), exchange_(exchange), queue_(queue), ui_(ui), run_(run),
      identity_(std::move(identity)), hooks_(std::move(hooks)) {}

HttpTunnel::~HttpTunnel() { StopTunnel(); }

void HttpTunnel::StartTunnelWriter() {
  std::lock_guard<std::mutex> lock(threads_lock_);
  if (writer_.joinable() || exit_) return;
  writer_ = std::thread([this] { TunnelWriter(); });
}

void HttpTunnel::StartTunnelReader() {
  std::lock_guard<std::mutex> lock(threads_lock_);
  if (reader_.joinable() || exit_) return;
  // The first poll goes out at once; later ones wait until the worker took the last chunk.
  consumed_.Set();
  reader_ = std::thread([this] { TunnelReader(); });
}

void HttpTunnel::HandToTunnelWriter(std::string_view data) {
  std::lock_guard<std::mutex> one_at_a_time(hand_over_lock_);
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    if (exit_ || writer_ended_) return;
    slot_ = data;
    slot_full_ = true;
  }
  data_ready_.Set();
  data_taken_.Wait();
  // A block the writer never took (it ended meanwhile) must not be read after we return.
  std::lock_guard<std::mutex> lock(slot_lock_);
  slot_ = {};
  slot_full_ = false;
}

bool HttpTunnel::TakeBlock(Bytes& block) {
  std::lock_guard<std::mutex> lock(slot_lock_);
  if (!slot_full_) return false;
  block.assign(slot_);
  slot_ = {};
  slot_full_ = false;
  return true;
}

void HttpTunnel::StopTunnel() {
  exit_ = true;
  // A thread waiting out a reconnect would hold the stop up for seconds.
  manager_.StopReconnecting();
  {
    std::lock_guard<std::mutex> lock(connections_lock_);
    if (read_connection_ != nullptr) read_connection_->Abort();
    if (write_connection_ != nullptr) write_connection_->Abort();
  }
  data_ready_.Set();
  data_taken_.Set();
  consumed_.Set();
  std::lock_guard<std::mutex> lock(threads_lock_);
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
}

void HttpTunnel::OnThreadEnd() { run_.TransportEnded(); }

std::unique_ptr<HttpConnection> HttpTunnel::Connect(HttpConnection*& shared) {
  std::string error;
  std::unique_ptr<HttpConnection> connection = manager_.OpenTunnelConnection(error);
  WriteLog("Connected: " + HandleText(connection.get()));
  std::lock_guard<std::mutex> lock(connections_lock_);
  shared = connection.get();
  // StopTunnel may have passed already: a handle opened after it must not keep a thread waiting.
  if (connection != nullptr && exit_) connection->Abort();
  return connection;
}

void HttpTunnel::Disconnect(std::unique_ptr<HttpConnection>& connection,
                            HttpConnection*& shared) {
  std::lock_guard<std::mutex> lock(connections_lock_);
  shared = nullptr;
  connection.reset();
}

void HttpTunnel::DisconnectAfterFailure(std::unique_ptr<HttpConnection>& connection,
                                        HttpConnection*& shared) {
  WriteLog("Failed. Signal UI ...");
  const std::string handle = HandleText(connection.get());
  Disconnect(connection, shared);
  WriteLog("Disconnected: " + handle);
}

std::unique_ptr<HttpRequest> HttpTunnel::OpenTunnelRequest(HttpConnection& connection,
                                                           std::string_view verb,
                                                           std::string_view record) {
  // The object name carries the record: it is not logged.
  const std::string object_name = RelayObjectName(record, exchange_.NextObjectSuffix());
  std::unique_ptr<HttpRequest> request =
      connection.OpenRequest(verb, object_name, RELAY_ACCEPT_TYPES, TUNNEL_REQUEST_FLAGS);
  if (request == nullptr) {
    WriteLog("Error creating request: " + connection.LastError());
    return nullptr;
  }
  // The relay holds a poll until it has data, and a write while the peer's queue is full: no
  // time-out of ours cuts either short.
  request->SetReceiveTimeout(std::chrono::milliseconds(0));
  return request;
}

HttpTunnel::SendOutcome HttpTunnel::SendUntilAnswered(HttpRequest& request,
                                                      std::string_view body,
                                                      std::string_view exit_text) {
  for (;;) {
    const bool sent = request.Send(body);
    if (exit_) {
      WriteLog(exit_text);
      return SendOutcome::kExit;
    }
    if (!sent) {
      WriteLog("Failed: " + request.LastError());
      return SendOutcome::kRetry;
    }
    const int32_t status = request.StatusCode();
    if (status == 200) {
      manager_.ResetReconnectCount();
      return SendOutcome::kAnswered;
    }
    WriteLog("Status: " + std::to_string(status));
    WriteLog("Headers received: " + request.ResponseHeaders());
    if (status != 401 && status != 407) return SendOutcome::kRetry;
    WriteLog("Auth needed, display box ...");
    if (!ApplyProxyCredentials(request, TUNNEL_CREDENTIAL_LENGTH, ui_, run_)) {
      WriteLog("No retry.");
      WriteLog("Failed.");
      return SendOutcome::kStop;
    }
    if (exit_) {
      WriteLog(exit_text);
      return SendOutcome::kExit;
    }
  }
}

bool HttpTunnel::ReadBody(HttpRequest& request, Bytes& body) {
  Bytes chunk(TUNNEL_READ_CHUNK, '\0');
  for (;;) {
    const int32_t n = request.ReadBody(chunk.data(), TUNNEL_READ_CHUNK);
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<int64_t>(body.size()) + n > MAX_HTTP_BODY_BYTES) return false;
    body.append(chunk.data(), static_cast<size_t>(n));
  }
}

bool HttpTunnel::Reconnect() {
  if (exit_ || !manager_.RequestReconnect()) {
    WriteLog("Failed.");
    return false;
  }
  return true;
}

bool HttpTunnel::ReconnectForWriter() {
  if (!Reconnect()) return false;
  WriteLog("Reset sending flag ...");
  if (hooks_.ResendBatch) hooks_.ResendBatch();
  WriteLog("Reset.");
  return true;
}

void HttpTunnel::TunnelReader() {
  // The read request names this client as it was when the stream started.
  const Bytes read_request = BuildIdentityRequest(REQUEST_DATA_READ, identity_());
  std::unique_ptr<HttpConnection> connection;
  // Polls answered as they should are not logged: they come every few seconds all session long.
  while (!exit_) {
    if (connection == nullptr) connection = Connect(read_connection_);
    if (connection == nullptr) {
      WriteLog("Failed. Signal UI ...");
      if (!Reconnect()) break;
      WriteLog("New round.");
      continue;
    }

    std::unique_ptr<HttpRequest> request = OpenTunnelRequest(*connection, "GET", read_request);
    if (request == nullptr) break;

    const SendOutcome outcome = SendUntilAnswered(*request, {}, "Exit.");
    if (outcome == SendOutcome::kExit || outcome == SendOutcome::kStop) break;
    if (outcome == SendOutcome::kRetry) {
      request.reset();
      DisconnectAfterFailure(connection, read_connection_);
      if (!Reconnect()) break;
      WriteLog("New round.");
      continue;
    }

    Bytes body;
    if (!ReadBody(*request, body)) {
      WriteLog("Read failed: " + request->LastError());
      WriteLog("Signal UI ...");
      request.reset();
      Disconnect(connection, read_connection_);
      Reconnect();
      continue;
    }
    consumed_.Wait();
    if (exit_) {
      WriteLog("Exit.");
      break;
    }
    // Also an empty body goes to the worker: an answered poll is traffic for the packet layer.
    IoRecord* record = AllocIoRecord(static_cast<int32_t>(body.size()));
    if (record == nullptr) {
      // Nothing is delivered: the packet layer asks the peer again for what it lacks.
      WriteLog("No memory for " + std::to_string(body.size()) + " bytes read.");
      consumed_.Set();
    } else {
      if (!body.empty()) std::copy(body.begin(), body.end(), record->data);
      record->done = static_cast<int32_t>(body.size());
      if (!queue_.PostCompletion(0, KEY_TUNNEL_DATA, record)) {
        WriteLog("Read bytes could not be handed on.");
        FreeIoRecord(record);
        consumed_.Set();
      }
    }
    // The connection stays open for the next poll.
  }
  Disconnect(connection, read_connection_);
  OnThreadEnd();
}

void HttpTunnel::TunnelWriter() {
  std::unique_ptr<HttpConnection> connection;
  Bytes block;
  // Blocks delivered as they should are not logged (one per batch), nor are their bytes (they
  // carry typed input).
  while (!exit_) {
    if (connection == nullptr) connection = Connect(write_connection_);
    if (connection == nullptr) {
      WriteLog("Failed. Signal UI ...");
      if (!ReconnectForWriter()) break;
      WriteLog("New round.");
      continue;
    }

    data_ready_.Wait();
    if (exit_) {
      WriteLog("Exit.");
      break;
    }
    if (!TakeBlock(block)) {
      WriteLog("Null pointer. Exiting.");
      break;
    }
    data_taken_.Set();

    const Bytes header = BuildDataWriteHeader(identity_(), static_cast<int32_t>(block.size()));
    std::unique_ptr<HttpRequest> request = OpenTunnelRequest(*connection, "POST", header);
    if (request == nullptr) break;

    const SendOutcome outcome = SendUntilAnswered(*request, block, "Exit signalled.");
    if (outcome == SendOutcome::kExit || outcome == SendOutcome::kStop) break;
    if (outcome == SendOutcome::kRetry) {
      WriteLog("Block of " + std::to_string(block.size()) + " bytes not delivered.");
      request.reset();
      DisconnectAfterFailure(connection, write_connection_);
      if (!ReconnectForWriter()) break;
      WriteLog("New round.");
      continue;
    }

    Bytes reply;
    if (ReadBody(*request, reply)) {
      if (hooks_.SendDone) hooks_.SendDone();
    } else {
      WriteLog("Read failed: " + request->LastError());
      WriteLog("Signal UI ...");
      request.reset();
      Disconnect(connection, write_connection_);
      ReconnectForWriter();
    }
  }
  Disconnect(connection, write_connection_);
  {
    std::lock_guard<std::mutex> lock(slot_lock_);
    writer_ended_ = true;
  }
  data_taken_.Set();  // a sender handing over right now must not wait for ever
  OnThreadEnd();
}

}  // namespace qs
