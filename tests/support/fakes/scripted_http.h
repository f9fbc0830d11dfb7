// An HTTP client whose replies are scripted per verb, recording every request it was asked to
// send, for tests of the code above the HTTP port.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"

namespace qs::test {

// Default: status 200 with an empty body. With SendFails set, Send still consumes the reply but
// returns false.
struct Reply {
  int32_t Status = 200;
  std::string Body;
  bool SendFails = false;
};

struct SentRequest {
  std::string Verb;
  std::string ObjectName;
  std::string Body;
  uint32_t Flags = 0;
  std::vector<std::string> Accept;
  std::string User;
  std::string Password;
  // Connection numbers start at 1 because Connect pre-increments connections_.
  int Connection = 0;  // 1 for the first connection opened, 2 for the next, ...
  // The address of the Request that sent it, for comparing identity only; tests can tell a resend
  // on the same request from a new request.
  const void* Request = nullptr;
};

// An HTTP client whose replies are scripted per verb. A request with no reply scripted waits
// until one is, or until its connection is aborted.
class ScriptedHttp : public HttpClient {
 public:
  void Script(const std::string& verb, Reply reply) {
    std::lock_guard<std::mutex> lock(lock_);
    replies_[verb].push_back(std::move(reply));
    // Wakes every Send that is waiting for a reply to any verb; each one rechecks its own queue.
    changed_.notify_all();
  }
  std::vector<SentRequest> Sent() const {
    std::lock_guard<std::mutex> lock(lock_);
    return sent_;
  }
  int ConnectionsOpened() const {
    std::lock_guard<std::mutex> lock(lock_);
    return connections_;
  }

  bool OpenSession(std::string_view) override { return true; }
  void CloseSession() override {}
  std::unique_ptr<HttpConnection> Connect(std::string_view, uint16_t, std::string&) override;

 private:
  class Connection;
  class Request;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  // One queue per verb, consumed first in, first out.
  std::map<std::string, std::deque<Reply>> replies_;
  std::vector<SentRequest> sent_;
  int connections_ = 0;
};

class ScriptedHttp::Connection final : public HttpConnection {
 public:
  Connection(ScriptedHttp& http, int number) : http_(http), number_(number) {}
  std::unique_ptr<HttpRequest> OpenRequest(std::string_view verb, std::string_view object_name,
                                           std::span<const std::string_view> accept_types,
                                           uint32_t flags) override;
  // aborted_ is never cleared, so every later Send on this connection is still recorded but
  // returns false at once.
  void Abort() override {
    std::lock_guard<std::mutex> lock(http_.lock_);
    aborted_ = true;
    http_.changed_.notify_all();
  }
  uintptr_t Id() const override { return static_cast<uintptr_t>(number_); }
  std::string LastError() const override { return "closed"; }

  ScriptedHttp& http_;
  const int number_;
  bool aborted_ = false;  // under http_.lock_
};

class ScriptedHttp::Request final : public HttpRequest {
 public:
  Request(Connection& connection, SentRequest shape) : connection_(connection), shape_(shape) {}
  bool Send(std::string_view body) override {
    ScriptedHttp& http = connection_.http_;
    std::unique_lock<std::mutex> lock(http.lock_);
    SentRequest sent = shape_;
    sent.Body = std::string(body);
    // Recorded before waiting, so Sent() already shows a request that is blocked for want of a
    // reply.
    sent.Request = this;
    http.sent_.push_back(sent);
    // operator[] creates an empty queue for an unscripted verb, and wait releases the lock while
    // it blocks.
    http.changed_.wait(lock, [&] { return connection_.aborted_ || !http.replies_[sent.Verb].empty(); });
    // An abort wins even when a reply is already queued.
    if (connection_.aborted_) return false;
    reply_ = http.replies_[sent.Verb].front();
    http.replies_[sent.Verb].pop_front();
    // Each Send consumes one reply and restarts the body, so a resend reads its new reply from the
    // start.
    read_ = 0;
    return !reply_.SendFails;
  }
  int32_t StatusCode() const override { return reply_.Status; }
  std::string RequestHeaders() const override { return {}; }
  std::string ResponseHeaders() const override { return "HTTP/1.1 " + std::to_string(reply_.Status); }
  int32_t ReadBody(char* buffer, int32_t capacity) override {
    // A 5-byte body read with capacity 3 gives 3, then 2, then 0. Before any Send, the body is
    // empty.
    const size_t n = std::min(reply_.Body.size() - read_, static_cast<size_t>(capacity));
    std::copy_n(reply_.Body.data() + read_, n, buffer);
    read_ += n;
    return static_cast<int32_t>(n);
  }
  void SetCredentials(std::string_view user, std::string_view password) override {
    // Stored in the shape, so the credentials appear only on Sends made after this call.
    shape_.User = std::string(user);
    shape_.Password = std::string(password);
  }
  void SetReceiveTimeout(std::chrono::milliseconds) override {}
  std::string LastError() const override { return "scripted failure"; }

 private:
  Connection& connection_;
  SentRequest shape_;
  Reply reply_;
  size_t read_ = 0;
};

inline std::unique_ptr<HttpConnection> ScriptedHttp::Connect(std::string_view, uint16_t, std::string&) {
  std::lock_guard<std::mutex> lock(lock_);
  return std::make_unique<Connection>(*this, ++connections_);
}

inline std::unique_ptr<HttpRequest> ScriptedHttp::Connection::OpenRequest(
    std::string_view verb, std::string_view object_name,
    std::span<const std::string_view> accept_types, uint32_t flags) {
  SentRequest shape;
  shape.Verb = std::string(verb);
  shape.ObjectName = std::string(object_name);
  shape.Flags = flags;
  shape.Accept.assign(accept_types.begin(), accept_types.end());
  shape.Connection = number_;
  return std::make_unique<Request>(*this, shape);
}

}  // namespace qs::test
