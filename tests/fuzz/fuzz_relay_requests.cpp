// The relay's request paths under arbitrary input: the direct TCP framer, HTTP requests through
// the same parser limits and tunnel checks as the server, and the session logic behind both,
// driven by a script of requests, stream progress, closed links and time steps.
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "relay/core/http_target.h"
#include "relay/core/relay.h"
#include "relay/core/wire.h"
#include "relay/server/http_limits.h"

namespace {

using namespace qs;
using namespace qs::relay;
namespace http = boost::beast::http;

// One limit serves as the relay's write and stream-chunk maximum, the framer's data limit, and the
// HTTP body limit, so all paths hit the same bound.
constexpr size_t kMaxWrite = 256;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Records nothing but checks what the Relay sends back is well formed.
class FuzzLink : public RelayLink {
 public:
  explicit FuzzLink(Transport transport) : transport_(transport) {
    source_.key = source_.text = "192.0.2.1";
    source_.ipv4 = {192, 0, 2, 1};
  }
  Transport transport() const override { return transport_; }
  const SourceAddress& source() const override { return source_; }
  // Each answer's size must match AnswerLength of its leading code. last_answer lets the join step
  // read the relay's reply.
  void SendAnswer(Bytes answer) override {
    const int32_t code = LoadI32(answer.data());
    Check(answer.size() == AnswerLength(code));
    last_answer = std::move(answer);
  }
  void SendWriteAck() override {}
  // A stream chunk's flattened bytes must add up to its declared size.
  void SendStream(StreamChunk chunk) override { Check(chunk.Flatten().size() == chunk.size); }
  void Reject(RejectReason) override {}

  Bytes last_answer;

 private:
  Transport transport_;
  SourceAddress source_;
};

class CountingRandom : public RandomSource {
 public:
  void Fill(uint8_t* out, size_t n) override {
    // A linear congruential step from state 1 makes the relay's random values the same for a given
    // input, so a crash replays.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(state_ = state_ * 1103515245 + 12345);
  }

 private:
  uint32_t state_ = 1;
};

class Script {
 public:
  Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Byte returns 0 once the input is spent, so an operation cut off at the end still gets values,
  // and done() ends the loop.
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  std::string_view Take(size_t n) {
    // n is clipped to what remains, so a short tail gives a shorter view.
    n = std::min(n, size_ - at_);
    std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RelayConfig config;
  config.open_sessions = true;
  config.max_participants = 3;
  // Small queue, held-write, join and participant limits let short inputs reach the relay's limit
  // paths.
  config.queue_bytes = 64;
  config.max_write = kMaxWrite;
  config.max_stream_chunk = kMaxWrite;
  config.max_held_writes = 2;
  config.join_limit = 4;
  CountingRandom random;
  Relay relay(config, random);
  TimePoint now{std::chrono::hours(1)};

  std::vector<std::shared_ptr<FuzzLink>> links;
  for (int i = 0; i < 6; ++i) {
    // Links 0-3 are direct and links 4-5 are HTTP; the second script byte picks one modulo 6.
    links.push_back(std::make_shared<FuzzLink>(i < 4 ? Transport::kDirect : Transport::kHttp));
  }
  std::vector<RelayIdentity> joined;
  // A plausible key offer, so that joins succeed and the deeper paths are reached.
  Bytes offer(16, '\0');
  StoreF64(offer.data(), 10000019.0);
  StoreF64(offer.data() + 8, 3181.0 * 3187.0);

  Script script(data, size);
  while (!script.done()) {
    const uint8_t op = script.Byte();
    const size_t which = script.Byte() % links.size();
    std::shared_ptr<FuzzLink>& link = links[which];
    switch (op % 8) {
      case 0: {  // a direct byte stream through the framer
        RequestFramer framer(kMaxWrite);
        // 4 to 259 bytes go to a fresh framer, so a record cut off at the end, or a framing error,
        // simply ends this operation.
        std::string_view stream = script.Take(script.Byte() + 4u);
        while (!stream.empty()) {
          size_t used = 0;
          const auto status = framer.Feed(stream, used);
          stream.remove_prefix(used);
          if (status != RequestFramer::Status::kComplete) break;
          relay.OnRequest(link, framer.record(), std::move(framer.data()), now);
          framer.Reset();
        }
        break;
      }
      case 1: {  // an HTTP request through the server's parser limits and tunnel checks
        http::request_parser<http::string_body> parser;
        LimitParser(parser, 8192, kMaxWrite);
        parser.eager(true);
        const std::string_view raw = script.Take(script.U16() % 2048);
        boost::system::error_code ec;
        parser.put(boost::asio::buffer(raw.data(), raw.size()), ec);
        // Only a request the parser fully accepted within the limits goes on to the tunnel check.
        if (ec || !parser.is_done()) break;
        auto& request = parser.get();
        const HttpMethod method = request.method() == http::verb::get    ? HttpMethod::kGet
                                  : request.method() == http::verb::post ? HttpMethod::kPost
                                                                         : HttpMethod::kOther;
        Bytes record;
        const std::string_view target(request.target().data(), request.target().size());
        // A zero return means the target passed and `record` holds the decoded request record.
        if (CheckTunnelRequest(method, target, 1024, record) == 0) {
          relay.OnRequest(link, record, std::move(request.body()), now);
        }
        break;
      }
      case 2: relay.OnStreamSent(link.get(), script.U16(), now); break;
      case 3:
        relay.OnLinkClosed(link.get(), script.U16(), now);
        // The closed slot gets a fresh link of the same transport, so later operations never use a
        // closed one.
        link = std::make_shared<FuzzLink>(link->transport());
        break;
      // Each step advances the clock by U16 × 100 ms, up to 6553.5 s, before the relay's timers
      // run.
      case 4: now += std::chrono::milliseconds(script.U16() * 100); relay.Tick(now); break;
      case 5: {  // a join that can succeed
        // Session ids 10000-10002 are the same ones the admin operations create and close, so
        // joins race against those.
        const int32_t session_id = 10000 + script.Byte() % 3;
        link->last_answer.clear();
        relay.OnRequest(link, BuildJoinRequest(session_id, {}, offer), {}, now);
        const Bytes& a = link->last_answer;
        // A join answer with a non-zero success field gives the session, serial and participant
        // that the follow-up requests use.
        if (a.size() == JOIN_ANSWER_LENGTH && LoadI32(a.data() + ANSWER_SUCCESS_OFFSET)) {
          joined.push_back({session_id, LoadI32(a.data() + JOIN_ANSWER_SERIAL_OFFSET),
                            LoadI32(a.data() + JOIN_ANSWER_PARTICIPANT_OFFSET)});
        }
        break;
      }
      case 6: {  // a well-formed request from someone who joined
        if (joined.empty()) break;
        static constexpr int32_t kCodes[] = {3, 4, 5, 7, 8, 9};
        const RelayIdentity id = joined[script.Byte() % joined.size()];
        const int32_t code = kCodes[script.Byte() % 6];
        // Data writes carry 0 to 255 bytes, so some fall just under kMaxWrite and none exceed it.
        if (code == REQUEST_DATA_WRITE) {
          const std::string_view bytes = script.Take(script.Byte());
          relay.OnRequest(link, BuildDataWriteHeader(id, static_cast<int32_t>(bytes.size())), Bytes(bytes), now);
        } else {
          relay.OnRequest(link, BuildIdentityRequest(code, id), {}, now);
        }
        break;
      }
      case 7: {  // admin
        if (script.Byte() & 1) {
          relay.CreateSession(10000 + script.Byte() % 3, script.Byte() & 1, now);
        } else {
          relay.CloseSession(10000 + script.Byte() % 3, now);
        }
        break;
      }
    }
  }
  const RelayStats stats = relay.Stats();
  // No session may hold more than the three participants the configuration allows.
  Check(stats.participants <= stats.sessions * 3);
  // Closing every link at the end runs the relay's teardown for each one.
  for (auto& link : links) relay.OnLinkClosed(link.get(), 0, now);
  return 0;
}
