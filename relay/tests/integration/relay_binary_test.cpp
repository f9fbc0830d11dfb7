// quillscope-relay as a process on loopback ports, driven by a client written from the contract.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "test_client.h"
#include "tests/support/random_bytes.h"
#include "tests/support/wait.h"

namespace qs::relay::testing {
namespace {

using namespace std::chrono_literals;
using test::RandomBytes;
using test::WaitUntil;
constexpr size_t kBlock = 16000;  // the client's largest batch

// Writes `data` as the client does: blocks of at most 16,000 bytes, each after the last ack.
bool WriteInBlocks(TestParticipant& writer, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += kBlock) {
    if (!writer.Write(data.substr(at, kBlock))) return false;
  }
  return true;
}

// A relay with open sessions and two participants joined over direct TCP, the second reading.
struct DirectPair {
  explicit DirectPair(int32_t session) {
    ready = relay.started() && a.Join(session) && b.Join(session) && b.OpenReadStream();
  }
  RelayProcess relay{{"--open-sessions"}};
  TestParticipant a{relay, Transport::kDirect};
  TestParticipant b{relay, Transport::kDirect};
  bool ready = false;
};

std::string Address(const Bytes& list, size_t record, size_t field) {
  const auto* b = reinterpret_cast<const unsigned char*>(list.data() + LIST_RECORDS_OFFSET +
                                                         record * LIST_RECORD_LENGTH + field);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

TEST(RelayBinary, TwoParticipantsShareTheKeyAndSeeEachOther) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  TestParticipant support(relay, Transport::kDirect, {10, 1, 1, 1});
  ASSERT_TRUE(support.Join(31000));
  EXPECT_EQ(support.flags, JOIN_FLAG_SUPPORT);

  // The support's first list request waits until the customer is there.
  Socket list_socket(relay.direct_port);
  auto held = std::async(std::launch::async, [&] {
    return support.ExchangeOn(list_socket,
                              BuildIdentityRequest(REQUEST_PARTICIPANT_LIST, support.id));
  });
  EXPECT_TRUE(WaitUntil(  // the relay holds the request
      [&] { return MetricValue(relay.admin_port, "quillscope_relay_held_requests") == 1; }));
  EXPECT_EQ(held.wait_for(0s), std::future_status::timeout);

  TestParticipant customer(relay, Transport::kHttp, {10, 2, 2, 2});
  ASSERT_TRUE(customer.Join(31000));
  EXPECT_EQ(customer.flags, 0);
  EXPECT_EQ(customer.session_key, support.session_key);
  EXPECT_NE(customer.session_key, (std::array<uint8_t, 16>{}));
  // One serial for the session: a client-to-client link between the two compares them.
  EXPECT_EQ(customer.id.SessionSerial, support.id.SessionSerial);

  for (const Bytes& list : {held.get(), customer.Ask(REQUEST_PARTICIPANT_LIST)}) {
    ASSERT_EQ(list.size(), LIST_ANSWER_LENGTH);
    ASSERT_EQ(LoadI32(list.data() + LIST_COUNT_OFFSET), 2);
    EXPECT_EQ(Address(list, 0, LIST_RECORD_REPORTED_ADDRESS), "10.1.1.1");
    EXPECT_EQ(Address(list, 1, LIST_RECORD_REPORTED_ADDRESS), "10.2.2.2");
    EXPECT_EQ(Address(list, 0, LIST_RECORD_SEEN_ADDRESS), "127.0.0.1");
    EXPECT_EQ(Address(list, 1, LIST_RECORD_SEEN_ADDRESS), "127.0.0.1");
  }
}

struct TransportPair {
  Transport a;
  Transport b;
  const char* name;
};

class RelayStreaming : public ::testing::TestWithParam<TransportPair> {};

TEST_P(RelayStreaming, DataFlowsBothWaysIntactAndInOrder) {
  // A small queue, so that the acknowledgements hold the writers back on the way.
  RelayProcess relay({"--open-sessions", "--queue-bytes", "40000"});
  ASSERT_TRUE(relay.started());
  TestParticipant a(relay, GetParam().a), b(relay, GetParam().b);
  ASSERT_TRUE(a.Join(32000));
  ASSERT_TRUE(b.Join(32000));
  ASSERT_TRUE(a.OpenReadStream());
  ASSERT_TRUE(b.OpenReadStream());
  const Bytes to_b = RandomBytes(700'000, 1);
  const Bytes to_a = RandomBytes(300'000, 2);
  auto a_writes = std::async(std::launch::async, [&] { return WriteInBlocks(a, to_b); });
  auto b_writes = std::async(std::launch::async, [&] { return WriteInBlocks(b, to_a); });
  auto a_reads = std::async(std::launch::async, [&] { return a.Read(to_a.size(), 30s); });
  const Bytes b_got = b.Read(to_b.size(), 30s);
  EXPECT_TRUE(a_writes.get());
  EXPECT_TRUE(b_writes.get());
  EXPECT_TRUE(b_got == to_b) << "b got " << b_got.size() << " of " << to_b.size() << " bytes";
  const Bytes a_got = a_reads.get();
  EXPECT_TRUE(a_got == to_a) << "a got " << a_got.size() << " of " << to_a.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RelayStreaming,
    ::testing::Values(TransportPair{Transport::kDirect, Transport::kDirect, "TcpBoth"},
                      TransportPair{Transport::kHttp, Transport::kHttp, "HttpBoth"},
                      TransportPair{Transport::kDirect, Transport::kHttp, "TcpAndHttp"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// However a writer's bytes are cut into reads (a header in pieces, a write longer than one read,
// a next request right behind a write), every write is acknowledged and forwarded whole and in
// order, and other requests on the writing connection are answered.
TEST(RelayBinary, DataWritesInEveryShapeOfReadArriveWhole) {
  DirectPair pair(34000);
  ASSERT_TRUE(pair.ready);
  TestParticipant& a = pair.a;
  TestParticipant& b = pair.b;
  Socket writer(pair.relay.direct_port);
  const Bytes blocks[] = {RandomBytes(kBlock, 1), RandomBytes(40'000, 2), RandomBytes(5, 3),
                          RandomBytes(kBlock, 4), RandomBytes(kBlock, 5)};
  auto write = [&](const Bytes& data) {
    return BuildDataWriteHeader(a.id, static_cast<int32_t>(data.size())) + data;
  };
  const Bytes keep_alive = BuildIdentityRequest(REQUEST_KEEP_ALIVE, a.id);
  Bytes answer;
  // A write, then one whose header comes in two pieces.
  ASSERT_TRUE(writer.Send(write(blocks[0])));
  ASSERT_TRUE(writer.ReadExact(WRITE_ACK.size(), answer));
  const Bytes split = write(blocks[1]);
  ASSERT_TRUE(writer.Send(split.substr(0, 7)));
  ASSERT_TRUE(writer.Send(split.substr(7)));
  ASSERT_TRUE(writer.ReadExact(WRITE_ACK.size(), answer));
  // Three writes and a keep-alive in one go.
  ASSERT_TRUE(writer.Send(write(blocks[2]) + write(blocks[3]) + write(blocks[4]) + keep_alive));
  Bytes answers;
  ASSERT_TRUE(writer.ReadExact(3 * WRITE_ACK.size() + ANSWER_HEADER_LENGTH, answers));
  EXPECT_EQ(answers.substr(0, 9), "ACKACKACK");
  EXPECT_EQ(LoadI32(answers.data() + 9 + ANSWER_SUCCESS_OFFSET), 1);

  Bytes all;
  for (const Bytes& block : blocks) all += block;
  EXPECT_TRUE(b.Read(all.size(), 10s) == all);
}

// The forwarded-bytes metric counts bytes as the relay writes them to the reader, while both
// participants are still in the session, on either kind of read stream.
TEST(RelayBinary, ForwardedBytesMetricFollowsTheDeliveredStream) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  const std::string to_customer = R"(quillscope_relay_forwarded_bytes_total{direction="to_customer"})";
  int64_t delivered = 0;
  int32_t session = 33500;
  for (const Transport reader : {Transport::kDirect, Transport::kHttp}) {
    SCOPED_TRACE(reader == Transport::kDirect ? "direct reader" : "HTTP reader");
    TestParticipant support(relay, Transport::kDirect), customer(relay, reader);
    ASSERT_TRUE(support.Join(session));
    ASSERT_TRUE(customer.Join(session++));
    ASSERT_TRUE(customer.OpenReadStream());
    const Bytes data = RandomBytes(3 * kBlock, 40 + session);
    ASSERT_TRUE(WriteInBlocks(support, data));
    ASSERT_TRUE(customer.Read(data.size()) == data);
    delivered += static_cast<int64_t>(data.size());
    EXPECT_TRUE(WaitUntil([&] { return MetricValue(relay.admin_port, to_customer) == delivered; }))
        << MetricValue(relay.admin_port, to_customer) << " of " << delivered << " bytes counted";
  }
}

TEST(RelayBinary, ReadConnectionKilledAndReopenedLosesNothing) {
  DirectPair pair(33000);
  ASSERT_TRUE(pair.ready);
  TestParticipant& a = pair.a;
  TestParticipant& b = pair.b;
  Bytes expected, got;
  for (uint32_t round = 0; round < 3; ++round) {
    const Bytes part = RandomBytes(120'000, 10 + round);
    expected += part;
    // The writer carries on at once while b's stream is gone; b reconnects and resumes.
    ASSERT_TRUE(WriteInBlocks(a, part));
    got += b.Read(expected.size() - got.size());
    ASSERT_EQ(got.size(), expected.size());
    b.read_socket()->Kill();
    ASSERT_TRUE(WriteInBlocks(a, RandomBytes(kBlock, 20 + round)));
    expected += RandomBytes(kBlock, 20 + round);
    ASSERT_TRUE(b.OpenReadStream());
  }
  got += b.Read(expected.size() - got.size());
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size() << " bytes";
}

TEST(RelayBinary, MalformedRecordsCloseTheConnectionAndTheRelayCarriesOn) {
  RelayProcess relay({"--open-sessions", "--request-timeout", "1"});
  ASSERT_TRUE(relay.started());
  Bytes unknown(4, '\0');
  StoreI32(unknown.data(), 6);
  const RelayIdentity id{33000, 1, 0};
  struct Row {
    const char* name;
    Bytes bytes;
  };
  const Row rows[] = {
      {"unknown code", unknown + Bytes(100, 'x')},
      {"negative write length", BuildDataWriteHeader(id, -1)},
      {"write longer than any client sends", BuildDataWriteHeader(id, 100'000'000)},
      {"write for nobody's identity", BuildDataWriteHeader(id, 3) + "abc"},
      {"record cut short", BuildJoinRequest(33000, {}, "").substr(0, 10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Socket socket(relay.direct_port);
    ASSERT_TRUE(socket.Send(row.bytes));
    EXPECT_TRUE(socket.ClosedByPeer(5s));
  }

  HttpClient http(relay.http_port);
  const std::string hello = RequestTarget(Bytes(4, '\0'));
  struct HttpRow {
    const char* name;
    std::string method;
    std::string target;
    std::string body;
    std::vector<std::string> headers;
    long status;
  };
  const HttpRow http_rows[] = {
      {"hello", "GET", hello, "", {}, 200},
      {"URL too long", "GET", hello + std::string(2000, '1'), "", {}, 414},
      {"header too large", "GET", hello, "", {"X-Padding: " + std::string(20'000, 'p')}, 431},
      {"body too large", "POST", RequestTarget(BuildDataWriteHeader(id, 200'000)),
       std::string(200'000, 'b'), {}, 413},
      {"not base64", "GET", "/req?@@@@:123456", "", {}, 400},
      {"not a relay path", "GET", "/index.html", "", {}, 404},
      {"write without POST", "GET", RequestTarget(BuildDataWriteHeader(id, 0)), "", {}, 400},
      {"wrong record size", "GET", RequestTarget(Bytes(5, '\0')), "", {}, 400},
      {"unknown identity", "GET", RequestTarget(BuildIdentityRequest(REQUEST_DATA_READ, id)), "",
       {}, 404},
  };
  for (const HttpRow& row : http_rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(http.Send(row.method, row.target, row.body, row.headers, 5s).status, row.status);
  }

  EXPECT_TRUE(relay.Alive());
  TestParticipant p(relay, Transport::kDirect);
  EXPECT_TRUE(p.Join(33001));
}

// A slow client: sends `at_once`, then `trickled` a byte at a time, one each `pace`, watching the
// connection meanwhile. True when the relay closed it before `limit`; what the relay sent
// before that lands in `received`.
bool TrickleUntilClosed(Socket& socket, std::string_view at_once, std::string_view trickled,
                        milliseconds pace, milliseconds limit, Bytes& received) {
  const auto end = std::chrono::steady_clock::now() + limit;
  if (!socket.Send(at_once)) return true;
  for (size_t next = 0; std::chrono::steady_clock::now() < end;) {
    if (next < trickled.size() && !socket.Send(trickled.substr(next++, 1))) return true;
    if (socket.ReadSome(received, 65536, pace) == Socket::Read::kClosed) return true;
  }
  return false;
}

// An exchange on a raw connection: the hello request, in its record or its HTTP form.
bool Hello(Socket& socket, bool http) {
  Bytes answer;
  if (!http) {
    return socket.Send(Bytes(4, '\0')) && socket.ReadExact(ANSWER_HEADER_LENGTH, answer);
  }
  if (!socket.Send("GET " + RequestTarget(Bytes(4, '\0')) + " HTTP/1.1\r\nHost: relay\r\n\r\n")) {
    return false;
  }
  // The base64 of the 72-byte answer is the body: 96 characters after the header.
  while (answer.find("\r\n\r\n") == Bytes::npos || answer.size() < answer.find("\r\n\r\n") + 100) {
    if (socket.ReadSome(answer, 65536, kDefaultWait) != Socket::Read::kData) return false;
  }
  return answer.starts_with("HTTP/1.1 200");
}

// A request must arrive whole within --request-timeout once it has begun, on both ports, however
// steadily its bytes trickle in; a connection idle between requests is left to --idle-timeout.
TEST(RelayBinary, RequestsThatTrickleInAreCutAtTheRequestTimeout) {
  RelayProcess relay({"--open-sessions", "--request-timeout", "1", "--idle-timeout", "600"});
  ASSERT_TRUE(relay.started());
  const RelayIdentity id{35000, 1, 0};
  const Bytes join = BuildJoinRequest(35000, {}, Bytes(16, '\x01'));
  const std::string join_get = "GET " + RequestTarget(join) + " HTTP/1.1\r\nHost: relay\r\n\r\n";
  const std::string write_post = "POST " + RequestTarget(BuildDataWriteHeader(id, kBlock)) +
                                 " HTTP/1.1\r\nHost: relay\r\nContent-Length: " +
                                 std::to_string(kBlock) + "\r\n\r\n";
  struct Row {
    const char* name;
    bool http;
    std::string at_once;
    std::string trickled;
  };
  const Row rows[] = {
      {"direct: a record", false, "", join},
      {"direct: the data of a write", false, BuildDataWriteHeader(id, kBlock), Bytes(kBlock, 'd')},
      {"HTTP: the request line and header", true, "", join_get},
      {"HTTP: the body of a write", true, write_post, std::string(kBlock, 'd')},
  };
  // 200 ms a byte: no row's request could arrive whole before the limit.
  constexpr milliseconds kPace{200};
  constexpr milliseconds kLimit{10'000};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const uint16_t port = row.http ? relay.http_port : relay.direct_port;
    Socket idle(port);
    ASSERT_TRUE(Hello(idle, row.http));
    Socket slow(port);
    Bytes received;
    EXPECT_TRUE(TrickleUntilClosed(slow, row.at_once, row.trickled, kPace, kLimit, received));
    EXPECT_EQ(received, "");
    // The idle connection outlived the slow request's whole time-out and still serves.
    EXPECT_TRUE(Hello(idle, row.http));
  }
  EXPECT_EQ(MetricValue(relay.admin_port, "quillscope_relay_connection_timeouts_total"),
            static_cast<int64_t>(std::size(rows)));
}

TEST(RelayBinary, ConnectionsPerAddressAreLimited) {
  RelayProcess relay({"--max-connections-per-address", "3"});
  ASSERT_TRUE(relay.started());
  std::vector<std::unique_ptr<Socket>> sockets;
  Bytes answer;
  for (int i = 0; i < 3; ++i) {
    sockets.push_back(std::make_unique<Socket>(relay.direct_port));
    ASSERT_TRUE(sockets.back()->Send(Bytes(4, '\0')));
    ASSERT_TRUE(sockets.back()->ReadExact(ANSWER_HEADER_LENGTH, answer));
  }
  Socket refused(relay.direct_port);
  EXPECT_TRUE(refused.ClosedByPeer(5s));
  sockets.pop_back();
  ASSERT_TRUE(WaitUntil([&] {  // the relay saw the close
    return MetricValue(relay.admin_port, R"(quillscope_relay_connections{listener="direct"})") == 2;
  }));
  Socket admitted(relay.direct_port);
  ASSERT_TRUE(admitted.Send(Bytes(4, '\0')));
  EXPECT_TRUE(admitted.ReadExact(ANSWER_HEADER_LENGTH, answer));
}

TEST(RelayBinary, AdminSessionsUnknownIdsAThirdJoinerAndTheBruteForceLimit) {
  RelayProcess relay({"--join-limit", "5"});
  ASSERT_TRUE(relay.started());
  HttpClient admin(relay.admin_port);
  EXPECT_EQ(admin.Get("/healthz").body, "ok\n");
  const HttpReply created =
      admin.Post("/sessions", R"({"id": 34000, "allowControl": false})");
  ASSERT_EQ(created.status, 201);
  EXPECT_EQ(nlohmann::json::parse(created.body)["id"], 34000);
  EXPECT_EQ(admin.Post("/sessions", R"({"id": 34000})").status, 409);
  EXPECT_EQ(admin.Post("/sessions", R"({"id": "x"})").status, 400);

  TestParticipant stranger(relay, Transport::kDirect);
  EXPECT_FALSE(stranger.Join(34001));
  EXPECT_EQ(ErrorText(stranger.join_answer), "invalid session id");

  TestParticipant support(relay, Transport::kDirect), customer(relay, Transport::kHttp);
  ASSERT_TRUE(support.Join(34000));
  ASSERT_TRUE(customer.Join(34000));
  EXPECT_EQ(support.flags, JOIN_FLAG_SUPPORT);
  EXPECT_EQ(customer.flags, JOIN_FLAG_NO_CONTROL);
  TestParticipant third(relay, Transport::kDirect);
  EXPECT_FALSE(third.Join(34000));
  EXPECT_EQ(ErrorText(third.join_answer), "Session is full");

  const auto sessions = nlohmann::json::parse(admin.Get("/sessions").body)["sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["participants"].size(), 2u);
  EXPECT_EQ(sessions[0]["allowControl"], false);

  // Two failed joins so far from this address; three more reach the limit of five, and then
  // even a join to a real session is refused.
  for (int32_t guess = 40000; guess < 40003; ++guess) {
    TestParticipant walker(relay, Transport::kDirect);
    EXPECT_FALSE(walker.Join(guess));
  }
  const int32_t real = nlohmann::json::parse(admin.Post("/sessions", "").body)["id"];
  TestParticipant late(relay, Transport::kDirect);
  EXPECT_FALSE(late.Join(real));
  EXPECT_EQ(ErrorText(late.join_answer), "Too many failed joins, try again later");
  const std::string metrics = admin.Get("/metrics").body;
  EXPECT_NE(metrics.find("quillscope_relay_joins_refused_total{reason=\"rate_limited\"} 1"),
            std::string::npos);
  EXPECT_NE(metrics.find("quillscope_relay_joins_refused_total{reason=\"unknown_session\"} 4"),
            std::string::npos);

  // Ending a session ends the participants' long polls with a failed answer.
  Socket poll_socket(relay.direct_port);
  support.ExchangeOn(poll_socket, BuildIdentityRequest(REQUEST_WAIT_EVENT, support.id));
  auto poll = std::async(std::launch::async, [&] {
    return support.ExchangeOn(poll_socket, BuildIdentityRequest(REQUEST_WAIT_EVENT, support.id));
  });
  ASSERT_TRUE(WaitUntil(  // the poll is held
      [&] { return MetricValue(relay.admin_port, "quillscope_relay_held_requests") == 1; }));
  EXPECT_EQ(admin.Send("DELETE", "/sessions/34000", "", {}, 5s).status, 204);
  const Bytes ended = poll.get();
  ASSERT_EQ(ended.size(), EVENT_ANSWER_LENGTH);
  EXPECT_FALSE(Succeeded(ended));
  EXPECT_FALSE(Succeeded(customer.Ask(REQUEST_KEEP_ALIVE)));
  EXPECT_EQ(admin.Send("DELETE", "/sessions/34000", "", {}, 5s).status, 404);
}

}  // namespace
}  // namespace qs::relay::testing
