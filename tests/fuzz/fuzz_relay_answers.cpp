// What the client reads from the relay: answer records of every size, a direct answer arriving
// in arbitrary pieces, and an HTTP answer body that must decode to the right length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/codec/base64.h"
#include "core/net/connection_manager.h"
#include "core/net/relay_exchange.h"
#include "core/net/relay_records.h"
#include "core/ui/localized_texts.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/scripted_http.h"
#include "tests/support/fakes/scripted_sockets.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}


// An HTTP client that cannot connect, so that a failed direct exchange never waits on HTTP.
class NoHttp : public qs::HttpClient {
 public:
  bool OpenSession(std::string_view) override { return true; }
  void CloseSession() override {}
  std::unique_ptr<qs::HttpConnection> Connect(std::string_view, uint16_t, std::string& error) override {
    error = "none";
    return nullptr;
  }
};

void ReadEverything(std::string_view answer) {
  if (const auto common = qs::ReadCommonAnswer(answer)) {
    Check(common->ErrorText.size() <= 64);
    qs::IsInvalidSessionError(common->ErrorText);
  }
  if (const auto join = qs::ReadJoinAnswer(answer)) Check(join->EncryptedKey.size() <= 128);
  qs::ReadEventCode(answer);
  if (const auto version = qs::ReadRequiredVersion(answer)) Check(version->size() <= 32);
  if (const auto list = qs::ParticipantList::FromAnswer(answer)) {
    Check(list->Count() >= 0 && list->Count() <= qs::MAX_PARTICIPANTS);
    for (int32_t i = 0; i < qs::MAX_PARTICIPANTS; ++i) list->Entry(i);
    list->FirstOtherParticipant(0);
  }
}

constexpr size_t kAnswerLengths[] = {qs::ANSWER_HEADER_LENGTH, qs::VERSION_ANSWER_LENGTH,
                                     qs::EVENT_ANSWER_LENGTH, qs::JOIN_ANSWER_LENGTH,
                                     qs::LIST_ANSWER_LENGTH};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t length = kAnswerLengths[data[0] % std::size(kAnswerLengths)];
  const bool over_http = (data[0] & 0x80) != 0;
  const std::string_view rest = input.substr(1);
  ReadEverything(rest);

  static qs::LocalizedTexts texts(0x0409, "Quillscope");
  qs::test::FakeUi ui;
  qs::RunState run;
  qs::test::ScriptedSockets sockets;
  qs::test::ScriptedHttp scripted_http;
  NoHttp no_http;
  qs::ConnectionManagerOptions options;
  options.Hosts = {"relay.example", ""};
  options.ReconnectWait = std::chrono::milliseconds(0);
  options.MaxReconnectAttempts = 1;
  qs::HttpClient& http = over_http ? static_cast<qs::HttpClient&>(scripted_http) : no_http;
  qs::ConnectionManager manager(sockets, http, ui, run, texts, options);
  qs::RelayExchange exchange(manager, sockets, ui, run);
  qs::PooledConnection* slot = manager.AcquireConnection();
  qs::Bytes answer;

  if (over_http) {
    // Three replies with the fuzzed body: a wrong length is asked again up to the third time.
    qs::test::Reply reply;
    reply.Body = std::string(rest);
    for (int i = 0; i < 3; ++i) scripted_http.Script("GET", reply);
    sockets.Script(qs::test::Refused());
    const bool ok = exchange.ExchangeRequest(*slot, qs::BuildHelloRequest(), answer, length);
    qs::Bytes decoded;
    qs::Base64Decode(rest, decoded);
    Check(ok == (decoded.size() == length));
    if (ok) Check(answer == decoded);
  } else {
    // The bytes arrive in pieces whose sizes the input's last byte chooses.
    qs::test::ConnectionScript script;
    const size_t piece = 1 + data[size - 1] % 61;
    for (size_t at = 0; at < rest.size(); at += piece) script.Receives.emplace_back(rest.substr(at, piece));
    sockets.Script(script);
    const bool ok = exchange.ExchangeRequest(*slot, qs::BuildHelloRequest(), answer, length);
    Check(ok == (rest.size() >= length));
    if (ok) Check(answer == rest.substr(0, length));
  }
  ReadEverything(answer);
  manager.ReleaseConnection(slot);
  return 0;
}
