// One request and its answer over a direct connection and over HTTP: assembly, repeats on a
// new connection, the length and login rules, on scripted sockets and HTTP.
#include "core/net/relay_exchange.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/codec/base64.h"
#include "core/net/relay_records.h"
#include "core/ui/localized_texts.h"
#include "tests/support/fakes/fake_ui.h"
#include "tests/support/fakes/scripted_http.h"
#include "tests/support/fakes/scripted_sockets.h"

namespace qs {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::ScriptedHttp;
using test::ScriptedSockets;
using test::SentRequest;


Bytes Pattern(size_t n, char seed) {
  Bytes bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

class RelayExchangeTest : public ::testing::Test {
 protected:
  RelayExchangeTest() {
    options_.Hosts = {"relay.example", ""};
    options_.ReconnectWait = 10ms;
    manager_ = std::make_unique<ConnectionManager>(sockets_, http_, ui_, run_, texts_, options_);
    exchange_ = std::make_unique<RelayExchange>(*manager_, sockets_, ui_, run_);
    slot_ = manager_->AcquireConnection();
  }
  ~RelayExchangeTest() override { manager_->ReleaseConnection(slot_); }

  bool Exchange(size_t answer_length) {
    return exchange_->ExchangeRequest(*slot_, request_, answer_, answer_length);
  }

  ScriptedSockets sockets_;
  ScriptedHttp http_;
  test::FakeUi ui_;
  RunState run_;
  LocalizedTexts texts_{0x0409, "Quillscope"};
  ConnectionManagerOptions options_;
  std::unique_ptr<ConnectionManager> manager_;
  std::unique_ptr<RelayExchange> exchange_;
  PooledConnection* slot_ = nullptr;
  const Bytes request_ = Pattern(16, 'r');
  Bytes answer_;
};

TEST_F(RelayExchangeTest, DirectAnswerInSmallPiecesIsAssembledAndLaterBytesDropped) {
  const Bytes expected = Pattern(LIST_ANSWER_LENGTH, 'a');
  test::ConnectionScript script;
  script.SendLimit = 5;  // the request goes out in pieces too
  for (size_t i = 0; i < expected.size(); i += 7) script.Receives.push_back(expected.substr(i, 7));
  script.Receives.push_back("more bytes of something else");
  sockets_.Script(script);

  ASSERT_TRUE(Exchange(LIST_ANSWER_LENGTH));
  EXPECT_EQ(answer_, expected);
  EXPECT_EQ(sockets_.SentOn(slot_->Handle), request_);
  // A pooled connection tuned for data would cut a held answer short: no time-outs here.
  EXPECT_EQ(sockets_.TimeoutsOf(slot_->Handle), std::make_pair(0, 0));
}

TEST_F(RelayExchangeTest, FailedSendRepeatsTheWholeExchangeOnANewConnection) {
  sockets_.Script(test::SendFailing());
  sockets_.Script(test::Answering({Pattern(72, 'b')}));
  ASSERT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(answer_, Pattern(72, 'b'));
  EXPECT_EQ(slot_->Handle, 2);
  EXPECT_EQ(sockets_.ClosedSockets(), std::vector<SocketHandle>{1});
  EXPECT_EQ(sockets_.SentOn(2), request_);
}

TEST_F(RelayExchangeTest, ConnectionClosedMidAnswerWaitsAndRepeatsOnANewConnection) {
  const Bytes expected = Pattern(EVENT_ANSWER_LENGTH, 'c');
  sockets_.Script(test::Answering({expected.substr(0, 50)}));
  sockets_.Script(test::Answering({expected}));
  ASSERT_TRUE(Exchange(EVENT_ANSWER_LENGTH));
  EXPECT_EQ(answer_, expected);
  EXPECT_EQ(sockets_.SentOn(2), request_);
  EXPECT_EQ(manager_->ReconnectAttempts(), 0);  // the success ended the outage
}

// A pooled connection that sat idle may have been closed by the relay meanwhile: when it fails
// before the first answer byte (on the send, or with the first receive) the exchange is repeated
// at once on a new connection. A connection opened for the exchange that fails gets the
// reconnect wait as before.
TEST_F(RelayExchangeTest, ReusedConnectionFailingBeforeTheAnswerIsReplacedAtOnce) {
  for (const bool fails_on_send : {true, false}) {
    SCOPED_TRACE(fails_on_send ? "send fails" : "closed before the answer");
    RunState run;
    test::FakeUi ui;
    ScriptedSockets sockets;
    ConnectionManager manager(sockets, http_, ui, run, texts_, options_);
    RelayExchange exchange(manager, sockets, ui, run);
    test::ConnectionScript first = test::Answering({Pattern(72, '1')});
    if (fails_on_send) first.SendFailsAfter = static_cast<int32_t>(request_.size());
    sockets.Script(first);
    PooledConnection* slot = manager.AcquireConnection();
    ASSERT_TRUE(exchange.ExchangeRequest(*slot, request_, answer_, ANSWER_HEADER_LENGTH));
    manager.ReleaseConnection(slot);

    // The idle connection is lent again and fails; the new one answers without a wait.
    test::ConnectionScript second = test::Answering({Pattern(72, '2')});
    if (fails_on_send) second.SendFailsAfter = static_cast<int32_t>(request_.size());
    sockets.Script(second);
    slot = manager.AcquireConnection();
    ASSERT_EQ(slot->Handle, 1);
    ASSERT_TRUE(exchange.ExchangeRequest(*slot, request_, answer_, ANSWER_HEADER_LENGTH));
    EXPECT_EQ(answer_, Pattern(72, '2'));
    EXPECT_EQ(sockets.SentOn(2), request_);
    EXPECT_EQ(sockets.ClosedSockets(), std::vector<SocketHandle>{1});
    EXPECT_TRUE(ui.Statuses().empty());
    manager.ReleaseConnection(slot);

    // The same failure of the new connection (now idle) is replaced at once too; the
    // replacement, opened for this exchange, fails as well and waits before the next one.
    test::ConnectionScript broken = test::Answering({});
    if (fails_on_send) broken.SendFails = true;
    sockets.Script(broken);
    sockets.Script(test::Answering({Pattern(72, '4')}));
    slot = manager.AcquireConnection();
    ASSERT_TRUE(exchange.ExchangeRequest(*slot, request_, answer_, ANSWER_HEADER_LENGTH));
    EXPECT_EQ(answer_, Pattern(72, '4'));
    EXPECT_EQ(slot->Handle, 4);
    EXPECT_EQ(ui.Statuses().size(), 1u);
    manager.ReleaseConnection(slot);
  }
}

// An interrupt holds for the borrower: the exchange fails instead of trying again on a new
// connection (one that a stopped relay would still accept and never answer), until the slot
// is lent again.
TEST_F(RelayExchangeTest, InterruptedSlotFailsWithoutANewConnectionUntilLentAgain) {
  sockets_.Script(test::Answering({Pattern(72, '1')}));
  ASSERT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  manager_->ReleaseConnection(slot_);

  slot_ = manager_->AcquireConnection();  // the idle connection again
  manager_->Pool().Interrupt(*slot_);
  sockets_.Script(test::Answering({Pattern(72, '2')}));
  EXPECT_FALSE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(slot_->Handle, 1);  // no new connection
  manager_->ReleaseConnection(slot_);

  // Lent again: the cut idle connection is replaced and the exchange goes through.
  slot_ = manager_->AcquireConnection();
  ASSERT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(answer_, Pattern(72, '2'));
  EXPECT_EQ(slot_->Handle, 2);
}

TEST_F(RelayExchangeTest, DirectFailureAfterTheLastAllowedWaitGivesUp) {
  sockets_.Script(test::Answering({"x"}));  // then every connect fails, HTTP too
  Reply broken;
  broken.SendFails = true;
  http_.Script("GET", broken);
  http_.Script("GET", broken);
  options_.MaxReconnectAttempts = 2;
  manager_->ReleaseConnection(slot_);
  manager_ = std::make_unique<ConnectionManager>(sockets_, http_, ui_, run_, texts_, options_);
  exchange_ = std::make_unique<RelayExchange>(*manager_, sockets_, ui_, run_);
  slot_ = manager_->AcquireConnection();
  EXPECT_FALSE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_TRUE(run_.gShuttingDown);  // the connection is lost for good
}

class HttpExchangeTest : public RelayExchangeTest {
 protected:
  // The direct connect fails (nothing scripted), so every connection is HTTP.
  void ScriptAnswer(const Bytes& answer) { ScriptStatus(200, Base64Encode(answer)); }
  void ScriptStatus(int32_t status, std::string body = {}) {
    Reply reply;
    reply.Status = status;
    reply.Body = std::move(body);
    http_.Script("GET", reply);
  }
};

TEST_F(HttpExchangeTest, RequestTravelsInTheUrlAndTheAnswerInTheBody) {
  ScriptAnswer(Pattern(VERSION_ANSWER_LENGTH, 'v'));
  ASSERT_TRUE(Exchange(VERSION_ANSWER_LENGTH));
  EXPECT_EQ(answer_, Pattern(VERSION_ANSWER_LENGTH, 'v'));
  EXPECT_EQ(slot_->Port, HTTP_PORT);
  EXPECT_TRUE(manager_->HasConnected());

  const std::vector<SentRequest> sent = http_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Verb, "GET");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(sent[0].ObjectName, match, std::regex(R"(/req\?([^:]+):([1-9]\d{5}))")));
  Bytes record;
  EXPECT_EQ(Base64Decode(match[1].str(), record), 0u);
  EXPECT_EQ(record, request_);
  EXPECT_EQ(sent[0].Accept, (std::vector<std::string>{"application/octet-stream", "text/html", "*/*"}));
  EXPECT_EQ(sent[0].Flags, HTTP_FLAG_KEEP_CONNECTION | HTTP_FLAG_NO_CACHE);
}

TEST_F(HttpExchangeTest, WrongAnswerLengthIsAskedAgainUntilTheThirdTime) {
  for (int i = 0; i < 3; ++i) ScriptAnswer(Pattern(71, 'w'));
  EXPECT_FALSE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(http_.Sent().size(), 3u);
  EXPECT_EQ(http_.ConnectionsOpened(), 1);  // the connection was fine: no reconnect
  EXPECT_EQ(manager_->ReconnectAttempts(), 0);

  ScriptAnswer(Pattern(71, 'w'));
  ScriptAnswer(Pattern(72, 'x'));
  EXPECT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(answer_, Pattern(72, 'x'));
}

TEST_F(HttpExchangeTest, LoginAnswersTheChallengeOnTheSameRequest) {
  ui_.AnswerEveryLogin("alice:s3cret");
  ScriptStatus(407, "<html>login</html>");
  ScriptAnswer(Pattern(72, 'l'));
  ASSERT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  const std::vector<SentRequest> sent = http_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Request, sent[0].Request);
  EXPECT_EQ(sent[1].User, "alice");
  EXPECT_EQ(sent[1].Password, "s3cret");
}

TEST_F(HttpExchangeTest, CancelledLoginEndsTheCallWithoutAReconnectWait) {
  manager_->SetHasConnected();
  ScriptStatus(407);
  EXPECT_FALSE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(ui_.LoginsAsked(), 1);
  EXPECT_EQ(http_.Sent().size(), 1u);
  EXPECT_EQ(manager_->ReconnectAttempts(), 0);
}

TEST_F(HttpExchangeTest, ServerErrorClosesTheConnectionAndRepeatsAfterAWait) {
  manager_->SetHasConnected();
  ScriptStatus(500);
  ScriptAnswer(Pattern(72, 's'));
  ASSERT_TRUE(Exchange(ANSWER_HEADER_LENGTH));
  EXPECT_EQ(http_.ConnectionsOpened(), 2);
  const std::vector<SentRequest> sent = http_.Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Connection, 1);
  EXPECT_EQ(sent[1].Connection, 2);
}

}  // namespace
}  // namespace qs
