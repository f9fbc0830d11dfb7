// A small relay client written from the contract, for tests against the running binary:
// records over TCP (blocking sockets with time-outs) and the HTTP form over libcurl.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "relay/core/relay_link.h"
#include "relay/core/wire.h"
#include "tests/support/relay_process.h"

namespace qs::relay::testing {

using std::chrono::milliseconds;
using test::RelayProcess;
constexpr milliseconds kDefaultWait{10'000};

// A blocking TCP connection to 127.0.0.1 whose reads wait at most a given time.
class Socket {
 public:
  explicit Socket(uint16_t port);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Exactly n bytes, or false when the peer closed or the time ran out.
  bool ReadExact(size_t n, Bytes& out, milliseconds wait = kDefaultWait);
  enum class Read { kData, kClosed, kTimeout };
  Read ReadSome(Bytes& out, size_t max, milliseconds wait);
  // True when the relay closes the connection within the wait (after any bytes it still sends).
  bool ClosedByPeer(milliseconds wait = kDefaultWait);
  // Closes the way the system does for a client killed mid-stream (with nothing left unread).
  void Kill();

 private:
  int fd_ = -1;
};

struct HttpReply {
  long status = 0;  // 0 when no reply came
  std::string body;
};

// One kept-alive HTTP connection (a libcurl easy handle).
class HttpClient {
 public:
  explicit HttpClient(uint16_t port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpReply Get(const std::string& target, const std::vector<std::string>& headers = {},
                milliseconds wait = kDefaultWait);
  HttpReply Post(const std::string& target, const std::string& body,
                 milliseconds wait = kDefaultWait);
  HttpReply Send(const std::string& method, const std::string& target, const std::string& body,
                 const std::vector<std::string>& headers, milliseconds wait);

 private:
  uint16_t port_;
  void* curl_;
};

// "/req?" + base64 of the record + ":" + a random number from 100000 to 999999.
std::string RequestTarget(std::string_view record);

// One session participant speaking the contract over direct TCP or HTTP.
class TestParticipant {
 public:
  TestParticipant(const RelayProcess& relay, Transport transport,
                  Ipv4Address reported = {192, 168, 7, 7});
  ~TestParticipant();

  // One exchange on the participant's pooled connection; empty when it failed.
  Bytes Exchange(const Bytes& request);
  // The same on a connection of its own (for long polls beside other traffic).
  Bytes ExchangeOn(Socket& socket, const Bytes& request);
  bool Join(int32_t session_id);
  Bytes Ask(int32_t code) { return Exchange(BuildIdentityRequest(code, id)); }
  // A data write; true once acknowledged.
  bool Write(const Bytes& data);
  // Direct: opens the code-8 connection. HTTP: nothing to open (reads poll).
  bool OpenReadStream();
  // Reads the stream until `count` bytes have come or the wait ends.
  Bytes Read(size_t count, milliseconds wait = kDefaultWait);
  Socket* read_socket() { return read_socket_.get(); }

  const Transport transport;
  RelayIdentity id;
  int32_t flags = -1;
  Bytes join_answer;
  std::array<uint8_t, 16> session_key{};

 private:
  const RelayProcess& relay_;
  Ipv4Address reported_;
  std::unique_ptr<Socket> pooled_;
  std::unique_ptr<Socket> read_socket_;
  std::unique_ptr<HttpClient> http_;
  std::unique_ptr<HttpClient> http_reader_;
};

std::string ErrorText(const Bytes& answer);
bool Succeeded(const Bytes& answer);
// One series of the relay's metrics, named with its labels as the relay writes them, e.g.
// quillscope_relay_connections{listener="direct"}; -1 when the relay does not list it.
int64_t MetricValue(uint16_t admin_port, const std::string& series);

}  // namespace qs::relay::testing
