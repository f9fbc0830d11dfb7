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

#include <nlohmann/json.hpp>

#include "core/base/run_state.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/net/emulated_completion_backend.h"
#include "core/session/session_client.h"
#include "core/ui/localized_texts.h"
#include "core/update/program_updater.h"
#include "platform/posix/net/bsd_socket_port.h"
#include "platform/posix/net/curl_http_client.h"
#include "relay/tests/integration/test_client.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/fake_update.h"
#include "tests/support/relay_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"

namespace qs::test {

using namespace std::chrono_literals;

constexpr uint16_t kEnglish = 0x0409;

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

// The publisher check of the tests' updates: every download passes.
inline bool AcceptEveryUpdate(std::string_view, std::string&) { return true; }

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
      : texts_(kEnglish, "Quillscope"),
        keys_(cipher_),
        updater_(std::make_unique<ProgramUpdater>(
            downloads_, processes_, ui_,
            UpdateOptions{"Quillscope", "127.0.0.1:" + std::to_string(settings.http_port),
                          scratch_.path().string(), AcceptEveryUpdate})) {
    keys_.SetOfferPauseMs(0);
    SessionClientOptions options;
    options.Connection.Hosts = {"127.0.0.1", ""};
    options.Connection.DirectPort = settings.direct_port;
    options.Connection.HttpPort = settings.http_port;
    options.Connection.ReconnectWait = settings.reconnect_wait;
    options.Caption = "Quillscope 1.70";
    options.KeepAliveInterval = settings.keep_alive_interval;
    SessionClientPorts ports{sockets_, http_, ui_, *updater_,
                             [this] { return std::make_unique<EmulatedCompletionBackend>(sockets_); },
                             {}, {}};
    client_ = std::make_unique<SessionClient>(std::move(ports), run_, cipher_, keys_, texts_,
                                              std::move(options));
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
  FakeUi& Ui() { return ui_; }
  // The update's download server and process starter.
  FakeDownloads& Downloads() { return downloads_; }
  FakeProcesses& Processes() { return processes_; }
  MessageLog& Received() { return log_; }
  BsdSocketPort& Sockets() { return sockets_; }
  std::array<uint8_t, SESSION_KEY_LENGTH> SessionKey() const { return cipher_.SessionKey(); }
  // The key pair of the join's key offer (no peer key exchange runs in these clients).
  const KeyPair& JoinKeyPair() const { return keys_.CurrentKeyPair(); }

 private:
  RunState run_;
  SessionCipher cipher_;
  LocalizedTexts texts_;
  KeyExchange keys_;
  BsdSocketPort sockets_;
  CurlHttpClient http_;
  ScratchDir scratch_;  // where an update is written
  FakeUi ui_;
  FakeDownloads downloads_;
  FakeProcesses processes_;
  std::unique_ptr<ProgramUpdater> updater_;
  MessageLog log_;
  ReceiveCallback hook_;
  std::unique_ptr<SessionClient> client_;
};

// The number of participants the relay shows in `session_id` (from its admin API).
inline int Participants(const RelayProcess& relay, int32_t session_id) {
  relay::testing::HttpClient admin(relay.admin_port);
  const nlohmann::json sessions = nlohmann::json::parse(admin.Get("/sessions").body, nullptr, false);
  if (!sessions.is_object() || !sessions.contains("sessions")) return 0;
  for (const auto& session : sessions["sessions"]) {
    if (session.value("id", 0) == session_id) return static_cast<int>(session["participants"].size());
  }
  return 0;
}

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

}  // namespace qs::test
