// Native clients for tests against the real relay: the whole session stack (session client,
// packet layer, relay transport) on BSD sockets and libcurl, with a scripted user interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/app/localized_texts.h"
#include "core/app/run_state.h"
#include "core/base/ports.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/net/emulated_completion_backend.h"
#include "core/net/http_tunnel.h"
#include "core/session/session_client.h"
#include "platform/posix/net/bsd_socket_port.h"
#include "platform/posix/net/curl_http_client.h"
#include "relay/tests/integration/test_client.h"

namespace qs::test {

using relay::testing::RelayProcess;
using namespace std::chrono_literals;

constexpr uint16_t kEnglish = 0x0409;

// Answers the session-ID dialog from a script (an empty script cancels) and records every
// message box and status text. Thread-safe.
class ScriptedUi : public UiPort {
 public:
  void ScriptSessionIds(std::vector<int32_t> ids) {
    std::lock_guard<std::mutex> lock(lock_);
    ids_.assign(ids.begin(), ids.end());
  }
  void ScriptProxyLogin(std::vector<std::string> answers) {
    std::lock_guard<std::mutex> lock(lock_);
    logins_.assign(answers.begin(), answers.end());
  }

  int ShowMessage(std::string_view text, std::string_view, uint32_t style) override {
    std::lock_guard<std::mutex> lock(lock_);
    messages_.emplace_back(text, style);
    return MB_ANSWER_OK;
  }
  std::optional<int32_t> AskSessionId() override {
    std::lock_guard<std::mutex> lock(lock_);
    ++asked_;
    if (ids_.empty()) return std::nullopt;
    const int32_t id = ids_.front();
    ids_.pop_front();
    return id;
  }
  void ShowStatus(std::string_view text, Event* cancel) override {
    std::lock_guard<std::mutex> lock(lock_);
    statuses_.emplace_back(text);
    if (cancel != nullptr) cancel_ = cancel;
  }
  std::string ProxyLoginDialog(std::string_view) override {
    std::lock_guard<std::mutex> lock(lock_);
    ++logins_asked_;
    if (logins_.empty()) return {};
    std::string answer = logins_.front();
    logins_.pop_front();
    return answer;
  }

  std::vector<std::pair<std::string, uint32_t>> Messages() const {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_;
  }
  std::vector<std::string> Statuses() const {
    std::lock_guard<std::mutex> lock(lock_);
    return statuses_;
  }
  int Asked() const {
    std::lock_guard<std::mutex> lock(lock_);
    return asked_;
  }
  int LoginsAsked() const {
    std::lock_guard<std::mutex> lock(lock_);
    return logins_asked_;
  }

 private:
  mutable std::mutex lock_;
  std::deque<int32_t> ids_;
  std::deque<std::string> logins_;
  std::vector<std::pair<std::string, uint32_t>> messages_;
  std::vector<std::string> statuses_;
  Event* cancel_ = nullptr;
  int asked_ = 0;
  int logins_asked_ = 0;
};

class RecordingUpdater : public ProgramUpdater {
 public:
  bool UpdateProgram(std::string_view version) override {
    std::lock_guard<std::mutex> lock(lock_);
    versions_.emplace_back(version);
    return start_new_version_;
  }
  void StartNewVersion(bool start) { start_new_version_ = start; }
  std::vector<std::string> Versions() const {
    std::lock_guard<std::mutex> lock(lock_);
    return versions_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> versions_;
  bool start_new_version_ = false;
};

// Every message the client received, in order. Thread-safe.
class MessageLog {
 public:
  void Add(int channel, const char* bytes, size_t length) {
    if (bytes == nullptr && length == 0 && channel == 0) return;  // the per-feed call
    std::lock_guard<std::mutex> lock(lock_);
    messages_.emplace_back(channel, Bytes(bytes == nullptr ? "" : std::string(bytes, length)));
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_.size();
  }
  std::vector<std::pair<int, Bytes>> Take() const {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<int, Bytes>> messages_;
};

struct ClientSettings {
  uint16_t direct_port = 0;
  uint16_t http_port = 0;
  std::chrono::milliseconds reconnect_wait = 200ms;
  std::chrono::milliseconds keep_alive_interval = 20000ms;
};

// One whole client. Owned by one test; the test thread calls Init, Connect and Close.
class TestClient {
 public:
  explicit TestClient(const ClientSettings& settings)
      : texts_(kEnglish, "Quillscope"), keys_(cipher_) {
    keys_.SetOfferPauseMs(0);
    SessionClientOptions options;
    options.Connection.Hosts = {"127.0.0.1", ""};
    options.Connection.DirectPort = settings.direct_port;
    options.Connection.HttpPort = settings.http_port;
    options.Connection.ReconnectWait = settings.reconnect_wait;
    options.Caption = "Quillscope 1.70";
    options.KeepAliveInterval = settings.keep_alive_interval;
    SessionClientPorts ports{sockets_, http_, ui_, updater_,
                             [this] { return std::make_unique<EmulatedCompletionBackend>(sockets_); },
                             {}, {}};
    client_ = std::make_unique<SessionClient>(std::move(ports), run_, cipher_, keys_, texts_,
                                              std::move(options));
    // The HTTP tunnel carries the stream once the client has fallen back to HTTP.
    PacketLayer& layer = client_->Packets();
    tunnel_ = std::make_unique<HttpTunnel>(
        client_->Connections(), client_->Exchange(), client_->Transport().Queue(), ui_, run_,
        [this] { return client_->Identity(); },
        TunnelBatchHooks{[&layer] { layer.SendDone(); }, [&layer] { layer.ResendBatch(); }});
    client_->SetTunnel(tunnel_.get());
  }
  ~TestClient() { Close(); }

  // Received messages go to `hook` instead of the log (set before Init).
  void SetReceiveHook(ReceiveCallback hook) { hook_ = std::move(hook); }
  bool Init() {
    return client_->InitSessionClient([this](int channel, const char* bytes, size_t length) {
      if (hook_) {
        hook_(channel, bytes, length);
      } else {
        log_.Add(channel, bytes, length);
      }
    });
  }
  int32_t Connect(int32_t session_id) { return client_->ConnectSession(session_id); }
  void Close() {
    if (client_) client_->CloseSessionClient();
  }

  SessionClient& Session() { return *client_; }
  RunState& Run() { return run_; }
  ScriptedUi& Ui() { return ui_; }
  RecordingUpdater& Updater() { return updater_; }
  MessageLog& Received() { return log_; }
  BsdSocketPort& Sockets() { return sockets_; }
  std::array<uint8_t, SESSION_KEY_LENGTH> SessionKey() const { return cipher_.SessionKey(); }

 private:
  RunState run_;
  SessionCipher cipher_;
  LocalizedTexts texts_;
  KeyExchange keys_;
  BsdSocketPort sockets_;
  CurlHttpClient http_;
  ScriptedUi ui_;
  RecordingUpdater updater_;
  MessageLog log_;
  ReceiveCallback hook_;
  std::unique_ptr<SessionClient> client_;
  std::unique_ptr<HttpTunnel> tunnel_;  // after the client: it uses the client's parts
};

// Connects both clients to `session_id` at the same time (the first one's list request waits
// for the second); returns both results.
inline std::pair<int32_t, int32_t> ConnectBoth(TestClient& a, TestClient& b, int32_t session_id) {
  int32_t result_a = 0;
  std::thread first([&] { result_a = a.Connect(session_id); });
  std::this_thread::sleep_for(50ms);
  const int32_t result_b = b.Connect(session_id);
  first.join();
  return {result_a, result_b};
}

// Waits until `done` holds or the time is up; returns `done()`.
template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace qs::test
