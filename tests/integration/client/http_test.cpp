// Reaching the relay over HTTP when the direct port is blocked.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/integration/client/client_harness.h"

namespace qs::test {
namespace {

using Clock = std::chrono::steady_clock;

// A loopback port whose connects neither succeed nor fail: its listener's queue is full and
// never served, so further connection attempts go unanswered, as at a port a firewall drops.
class BlockedPort {
 public:
  BlockedPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
      fillers_.push_back(filler);
    }
    // Blocked once a finished handshake waits in the accept queue (a backlog of 0 holds one):
    // from then on the port drops every new connection attempt.
    pollfd queued{listener_, POLLIN, 0};
    WaitUntil([&] { return ::poll(&queued, 1, 0) > 0; });
  }
  ~BlockedPort() {
    for (int fd : fillers_) ::close(fd);
    ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

TEST(RelayOverHttp, BlockedDirectPortFallsBackToHttpAfterAboutASecondAndStaysThere) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  BlockedPort blocked;
  ClientSettings settings;
  settings.direct_port = blocked.port();
  settings.http_port = relay.http_port;
  TestClient client(settings);
  ASSERT_TRUE(client.Init());
  ConnectionManager& manager = client.Session().Connections();

  PooledConnection* first = manager.AcquireConnection();
  ASSERT_NE(first, nullptr);
  const auto start = Clock::now();
  ASSERT_TRUE(manager.ConnectToRelay(*first));
  const auto fallback = Clock::now() - start;
  EXPECT_GE(fallback, 900ms);
  EXPECT_LT(fallback, 3s);
  EXPECT_EQ(first->Port, HTTP_PORT);
  EXPECT_EQ(manager.TransportMode(), TRANSPORT_HTTP);

  // Later connections go straight to HTTP, and the relay answers over it.
  PooledConnection* second = manager.AcquireConnection();
  const auto again = Clock::now();
  ASSERT_TRUE(manager.ConnectToRelay(*second));
  EXPECT_LT(Clock::now() - again, 500ms);
  EXPECT_EQ(second->Port, HTTP_PORT);
  Bytes answer;
  EXPECT_TRUE(client.Session().Exchange().ExchangeRequest(*second, BuildVersionQuery(12345), answer,
                                                          VERSION_ANSWER_LENGTH));
  EXPECT_EQ(answer.size(), VERSION_ANSWER_LENGTH);
  EXPECT_TRUE(manager.HasConnected());
  manager.ReleaseConnection(first);
  manager.ReleaseConnection(second);
}

}  // namespace
}  // namespace qs::test
