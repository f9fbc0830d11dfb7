// The WinINet HTTP client against a small scripted HTTP server on loopback (Windows build, run
// under Wine): what a request carries, connection reuse, the login step and receive time-outs.
#ifdef _WIN32

#include "platform/win32/net/wininet_http_client.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/net/http_tunnel.h"
#include "core/net/relay_exchange.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

// Answers requests from a script, one connection thread each; connections are kept alive.
class ScriptedServer {
 public:
  // One scripted reply: the whole response as sent on the wire, and how long Serve sleeps before
  // sending it. The sleep is what lets a reply outlast a client's receive time-out.
  struct Answer {
    std::string response;  // status line, headers and body
    std::chrono::milliseconds delay{0};
  };

  // Port 0 in the zeroed address lets the system pick a free loopback port, and getsockname reads
  // the chosen one back. The accept loop polls through Readable, so it sees stop_ within about 50
  // ms. Each accepted connection gets its own Serve thread and is counted in connections_ under
  // the lock.
  ScriptedServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accept_thread_ = std::thread([this] {
      while (!stop_) {
        if (!Readable(listener_)) continue;
        SOCKET connection = accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET) continue;
        std::lock_guard<std::mutex> lock(lock_);
        ++connections_;
        sockets_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
      }
    });
  }
  // Order matters here. stop_ is set first so the accept loop and every Serve loop leave their 50
  // ms polls. Only after all of them are joined are the sockets closed, so no thread is still
  // using a closed socket. WSACleanup pairs the constructor's WSAStartup.
  ~ScriptedServer() {
    stop_ = true;
    accept_thread_.join();
    for (std::thread& thread : threads_) thread.join();
    for (SOCKET socket : sockets_) closesocket(socket);
    closesocket(listener_);
    WSACleanup();
  }

  uint16_t port() const { return port_; }
  // Adds the Content-Length field and the blank line itself, so status_and_headers must end in
  // CRLF and carry no length of its own. Answers form one FIFO shared by all connections: the next
  // request on any connection takes the oldest.
  void Script(std::string status_and_headers, std::string body,
              std::chrono::milliseconds delay = 0ms) {
    std::lock_guard<std::mutex> lock(lock_);
    answers_.push_back({status_and_headers + "Content-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body,
                        delay});
  }
  // Returns a copy taken under the lock, because Serve threads keep appending from their own
  // threads.
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
  }
  int Connections() const {
    std::lock_guard<std::mutex> lock(lock_);
    return connections_;
  }

 private:
  // Waits up to 50 ms; the threads look at the stop flag in between (a blocked call is not
  // woken reliably by closing its socket under Wine).
  static bool Readable(SOCKET socket) {
    // Winsock ignores select's first argument. {0, 50000} is a 50 ms wait. The result is true only
    // when data or a pending connection is there; a time-out or an error gives false.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait{0, 50000};
    return select(0, &set, nullptr, nullptr, &wait) > 0;
  }
  // Appends what a single recv returns and reports true. It returns false when the peer closed
  // (0), recv failed (negative) or stop_ was set. Time-outs just loop.
  bool ReceiveMore(SOCKET connection, std::string& pending) {
    char buffer[4096];
    while (!stop_) {
      if (!Readable(connection)) continue;
      const int n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  // Parses requests back to back on one kept-alive connection. It reads until the header end, then
  // takes Content-Length only from the headers, then waits for the whole body. The request is
  // logged and the oldest scripted answer is taken together under one lock. A request with nothing
  // scripted gets a 500 with an empty body.
  void Serve(SOCKET connection) {
    std::string pending;
    for (;;) {
      size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (!ReceiveMore(connection, pending)) return;
      }
      size_t body = 0;
      const size_t field = pending.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", and stoul stops at the CR that follows the digits.
      // The field < end check keeps body text from being read as a header.
      if (field != std::string::npos && field < end) body = std::stoul(pending.substr(field + 16));
      while (pending.size() < end + 4 + body) {
        if (!ReceiveMore(connection, pending)) return;
      }
      Answer answer{"HTTP/1.1 500 Unscripted\r\nContent-Length: 0\r\n\r\n", 0ms};
      {
        std::lock_guard<std::mutex> lock(lock_);
        requests_.push_back(pending.substr(0, end + 4 + body));
        if (!answers_.empty()) {
          answer = answers_.front();
          answers_.pop_front();
        }
      }
      // Only this request's bytes are dropped. Bytes of a following request that arrived with it
      // stay for the next pass.
      pending.erase(0, end + 4 + body);
      // The request is already in requests_ during this delay, so Requests() can show it before
      // its answer goes out.
      std::this_thread::sleep_for(answer.delay);
      send(connection, answer.response.data(), static_cast<int>(answer.response.size()), 0);
    }
  }

  std::atomic<bool> stop_{false};
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex lock_;
  std::deque<Answer> answers_;
  std::vector<std::string> requests_;
  std::vector<SOCKET> sockets_;
  std::vector<std::thread> threads_;
  int connections_ = 0;
};

// Reads in 1000-byte chunks until ReadBody returns zero or less. A read error just ends the body
// early and returns what came before it.
std::string ReadAll(HttpRequest& request) {
  std::string body;
  char chunk[1000];
  for (int32_t n; (n = request.ReadBody(chunk, sizeof chunk)) > 0;) body.append(chunk, n);
  return body;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class WinInetHttpClientTest : public ::testing::Test {
 protected:
  // server_ is declared first, so it is already listening when this connects to its port. A failed
  // ASSERT here stops the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(http_.OpenSession(HTTP_USER_AGENT));
    std::string error;
    connection_ = http_.Connect("127.0.0.1", server_.port(), error);
    ASSERT_NE(connection_, nullptr) << error;
  }

  ScriptedServer server_;
  WinInetHttpClient http_;
  std::unique_ptr<HttpConnection> connection_;
};

// Both requests go through one HttpConnection. Resetting get before the POST releases the first
// request, so the kept-alive socket can serve the second; Connections() == 1 checks this.
TEST_F(WinInetHttpClientTest, TunnelRequestsBypassCachesCarryTheirTypesAndShareAConnection) {
  server_.Script("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n", "hello");
  server_.Script("HTTP/1.1 200 OK\r\n", "OK");
  auto get = connection_->OpenRequest("GET", "/req?AAAA:123456", RELAY_ACCEPT_TYPES,
                                      TUNNEL_REQUEST_FLAGS);
  ASSERT_NE(get, nullptr) << connection_->LastError();
  ASSERT_TRUE(get->Send({})) << get->LastError();
  EXPECT_EQ(get->StatusCode(), 200);
  EXPECT_EQ(ReadAll(*get), "hello");
  EXPECT_TRUE(Has(get->ResponseHeaders(), "HTTP/1.1 200 OK")) << get->ResponseHeaders();
  EXPECT_TRUE(Has(get->RequestHeaders(), "Cache-Control: no-cache")) << get->RequestHeaders();
  get.reset();

  auto post = connection_->OpenRequest("POST", "/req?BBBB:654321", RELAY_ACCEPT_TYPES,
                                       TUNNEL_REQUEST_FLAGS);
  ASSERT_NE(post, nullptr);
  // The length is given explicitly so the NUL and the 0xff byte stay in the body. The server's
  // copy is compared by its last five bytes.
  ASSERT_TRUE(post->Send(std::string("\0raw\xff", 5))) << post->LastError();
  EXPECT_EQ(ReadAll(*post), "OK");

  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Has(requests[0], "GET /req?AAAA:123456 HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(Has(requests[0], "Accept: application/octet-stream, text/html, */*")) << requests[0];
  EXPECT_TRUE(Has(requests[0], "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"));
  EXPECT_TRUE(Has(requests[0], "Cache-Control: no-cache")) << requests[0];
  EXPECT_TRUE(Has(requests[0], "Pragma: no-cache")) << requests[0];
  EXPECT_TRUE(Has(requests[1], "POST /req?BBBB:654321 HTTP/1.1\r\n")) << requests[1];
  EXPECT_EQ(requests[1].substr(requests[1].size() - 5), std::string("\0raw\xff", 5));
  EXPECT_EQ(server_.Connections(), 1);  // kept alive for the second request
}

// Three requests reach the server: the first without an Authorization header, the last with one.
TEST_F(WinInetHttpClientTest, LoginAfter401GoesWithTheSameRequestSentAgain) {
  // The server asks until the login comes; WinINet answers the second challenge itself once
  // it has the credentials.
  for (int i = 0; i < 2; ++i) {
    server_.Script("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"relay\"\r\n",
                   "<html>login first</html>");
  }
  server_.Script("HTTP/1.1 200 OK\r\n", "in");
  auto request = connection_->OpenRequest("GET", "/req?CCCC:111111", RELAY_ACCEPT_TYPES,
                                          HTTP_FLAG_KEEP_CONNECTION | HTTP_FLAG_NO_CACHE);
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(request->Send({}));
  ASSERT_EQ(request->StatusCode(), 401);
  request->SetCredentials("user", "pass");
  // The second Send goes out with the 401 page never read, and it must still succeed.
  ASSERT_TRUE(request->Send({})) << request->LastError();  // the challenge page is left unread
  EXPECT_EQ(request->StatusCode(), 200);
  EXPECT_EQ(ReadAll(*request), "in");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(Has(requests[0], "Authorization:")) << requests[0];
  EXPECT_TRUE(Has(requests[2], "Authorization: Basic dXNlcjpwYXNz")) << requests[2];
}

// The 2500 ms delay exceeds the 500 ms limit, so the first Send fails. The server thread of that
// connection still sends "late" afterwards, so the second request uses a connection of its own.
// Its answer is scripted after "late" was taken, so it is next in the FIFO.
TEST_F(WinInetHttpClientTest, HeldAnswerOutlastsAShortTimeoutOnlyWithoutOne) {
  server_.Script("HTTP/1.1 200 OK\r\n", "late", 2500ms);
  auto hurried = connection_->OpenRequest("GET", "/req?DDDD:222222", RELAY_ACCEPT_TYPES,
                                          TUNNEL_REQUEST_FLAGS);
  hurried->SetReceiveTimeout(500ms);
  EXPECT_FALSE(hurried->Send({}));
  hurried.reset();

  std::string error;
  auto patient_connection = http_.Connect("127.0.0.1", server_.port(), error);
  server_.Script("HTTP/1.1 200 OK\r\n", "held", 2500ms);
  auto patient = patient_connection->OpenRequest("GET", "/req?EEEE:333333", RELAY_ACCEPT_TYPES,
                                                 TUNNEL_REQUEST_FLAGS);
  patient->SetReceiveTimeout(0ms);  // as long as it takes
  ASSERT_TRUE(patient->Send({})) << patient->LastError();
  EXPECT_EQ(ReadAll(*patient), "held");
}

}  // namespace
}  // namespace qs

#endif  // _WIN32
