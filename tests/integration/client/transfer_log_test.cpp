// The transfer log of whole sessions through the real relay: it keeps codes, lengths and
// outcomes, never the key material of the join nor the bytes of the stream, and it stays small
// enough through a long stream that the failures it is kept for still find room.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/codec/base64.h"
#include "core/codec/key_exchange.h"
#include "core/codec/session_cipher.h"
#include "core/diag/transfer_log.h"
#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/cutting_proxy.h"
#include "tests/integration/client/stream_run.h"
#include "tests/support/loopback_ports.h"

namespace qs::test {
namespace {

// An input event as the support side sends it for a typed character string: an event code,
// then the text the user typed.
constexpr std::string_view kTypedText = "hunter2-Correct-Horse-Battery";
Bytes TypedInputEvent(uint32_t index) {
  Bytes event(8, '\0');
  StoreU32(event.data(), 0x0102);  // a key event
  StoreU32(event.data() + 4, index);
  event.append(kTypedText);
  return event;
}

// The ways `bytes` can show up in a log line: as they are, escaped (\xHH, either letter case),
// as hex (either case), and as Base64 at each of the three offsets they may have inside a
// longer encoded record (only the groups made of their own bytes alone).
std::vector<std::string> Renderings(std::string_view bytes) {
  std::vector<std::string> forms{std::string(bytes)};
  for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
    std::string escaped;
    std::string hex;
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      const std::string pair{digits[byte >> 4], digits[byte & 0xF]};
      hex += pair;
      escaped += byte >= 0x20 && byte < 0x7F && byte != '\\' ? std::string(1, c) : "\\x" + pair;
    }
    forms.push_back(escaped);
    forms.push_back(hex);
  }
  for (size_t lead = 0; lead < 3; ++lead) {
    const std::string encoded = Base64Encode(std::string(lead, '\0') + std::string(bytes));
    const size_t skipped = lead == 0 ? 0 : 3 - lead;  // of ours, in the lead's group
    const size_t groups = (bytes.size() - skipped) / 3;
    forms.push_back(encoded.substr(lead == 0 ? 0 : 4, groups * 4));
  }
  return forms;
}

// Empty when no rendering of `secret` is in `log`; else which one was found, and where.
std::string FindRendering(const std::string& log, std::string_view name, std::string_view secret) {
  for (const std::string& form : Renderings(secret)) {
    const size_t at = log.find(form);
    if (at != std::string::npos) {
      const size_t line = log.rfind('\n', at);
      return std::string(name) + " as \"" + form + "\" in: " +
             log.substr(line == std::string::npos ? 0 : line + 1, 160);
    }
  }
  return {};
}

std::string KeyText(const std::array<uint8_t, SESSION_KEY_LENGTH>& key) {
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Every line of the test's clients goes to a memory log of the test's own. The parameter: over
// HTTP (the direct port blocked) rather than direct.
class SessionLogTest : public ::testing::TestWithParam<bool> {
 protected:
  SessionLogTest() { SetCurrentTransferLog(&log_); }
  ~SessionLogTest() override { SetCurrentTransferLog(nullptr); }

  TransferLog log_{"/nonexistent-dir/transfer.log"};
};

// Both joins' key offers, the session key the relay wrapped for each, and typed text streamed
// both ways: none of it, in any form a line could carry it, is in the log. Direct, and over HTTP
// with the direct port blocked (request records then travel in URLs and answers in bodies).
TEST_P(SessionLogTest, HoldsNoKeyMaterialAndNoTypedText) {
  const bool over_http = GetParam();
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  ClientSettings settings;
  settings.direct_port = over_http ? FreeLoopbackPort() : relay.direct_port;
  settings.http_port = relay.http_port;
  std::vector<std::pair<std::string, Bytes>> secrets;
  {
    TestClient a(settings), b(settings);
    ASSERT_TRUE(a.Init() && b.Init());
    ASSERT_EQ(ConnectBoth(a, b, over_http ? 61001 : 61002),
              std::make_pair(CONNECT_JOINED, CONNECT_JOINED));
    EXPECT_EQ(a.Session().Connections().TransportMode(),
              over_http ? TRANSPORT_HTTP : TRANSPORT_DIRECT);

    const Bytes key = KeyText(a.SessionKey());
    ASSERT_EQ(KeyText(b.SessionKey()), key);
    secrets.emplace_back("session key", key);
    for (TestClient* client : {&a, &b}) {
      const KeyPair& pair = client->JoinKeyPair();
      secrets.emplace_back("key offer",
                           PublicKeyBlob{pair.PublicExponent, pair.Modulus}.Serialize());
      secrets.emplace_back("wrapped session key",
                           PublicKeyEncrypt(key, pair.PublicExponent, pair.Modulus).substr(0, 16));
    }
    SessionCipher cipher;
    cipher.SetSessionKey(key);
    secrets.emplace_back("typed text", Bytes(kTypedText));
    secrets.emplace_back("enciphered input event",
                         cipher.EncryptMessage(TypedInputEvent(0)).substr(0, 16));

    // Both ways at once, so that batches carry data and acknowledgements mixed.
    constexpr uint32_t kEvents = 150;
    const auto send_events = [](TestClient& from) {
      uint32_t sent = 0;
      for (uint32_t i = 0; i < kEvents; ++i) {
        sent += from.Session().Packets().SendPeerMessage(0, TypedInputEvent(i)) ? 1 : 0;
      }
      return sent;
    };
    uint32_t sent_by_b = 0;
    std::thread from_b([&] { sent_by_b = send_events(b); });
    EXPECT_EQ(send_events(a), kEvents);
    from_b.join();
    EXPECT_EQ(sent_by_b, kEvents);
    ASSERT_TRUE(WaitUntil([&] {
      return a.Received().Count() >= kEvents && b.Received().Count() >= kEvents;
    })) << a.Received().Count() << " " << b.Received().Count();
    a.Close();
    b.Close();
  }
  const std::string text = log_.MemoryLog();
  // A full log would have dropped lines: what is checked must be the whole session.
  ASSERT_LT(text.size(), static_cast<size_t>(TRANSFER_LOG_LIMIT));
  for (const auto& [name, secret] : secrets) {
    const std::string found = FindRendering(text, name, secret);
    EXPECT_TRUE(found.empty()) << found;
  }
}

// A long stream both ways leaves the memory log far below its limit, so that the lines of a
// failure after it (the relay out of reach) are still written. Direct, and over HTTP.
TEST_P(SessionLogTest, LongStreamLeavesRoomForTheFailuresAfterIt) {
  const bool over_http = GetParam();
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  auto proxy = std::make_unique<CuttingProxy>(over_http ? relay.http_port : relay.direct_port);
  ASSERT_NE(proxy->port(), 0);
  ClientSettings settings;
  settings.direct_port = over_http ? FreeLoopbackPort() : proxy->port();
  settings.http_port = over_http ? proxy->port() : relay.http_port;
  settings.reconnect_wait = std::chrono::milliseconds(50);
  {
    TestClient a(settings), b(settings);
    ASSERT_TRUE(a.Init() && b.Init());
    ASSERT_EQ(ConnectBoth(a, b, over_http ? 61003 : 61004),
              std::make_pair(CONNECT_JOINED, CONNECT_JOINED));
    ExpectStreamsBothWays(a, b, 1500);
    const size_t after_stream = log_.MemoryLog().size();
    RecordProperty("log_bytes_after_stream", std::to_string(after_stream));
    EXPECT_LT(after_stream, static_cast<size_t>(TRANSFER_LOG_LIMIT / 10));

    proxy.reset();  // every connection ends, and new ones are refused
    EXPECT_TRUE(WaitUntil([&] {
      return log_.MemoryLog().find("Reconnect signalled.", after_stream) != std::string::npos;
    }));
    a.Close();
    b.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SessionLogTest, ::testing::Values(false, true),
                         [](const auto& param_info) {
                           return param_info.param ? "Http" : "Direct";
                         });

}  // namespace
}  // namespace qs::test
