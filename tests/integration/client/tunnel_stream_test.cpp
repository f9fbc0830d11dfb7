// The packet stream over the HTTP tunnel through the real relay: a client whose direct port is
// blocked falls back to HTTP and streams exactly once, in order, both ways.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/stream_run.h"
#include "tests/support/loopback_ports.h"

namespace qs::test {
namespace {

TEST(TunnelStream, BlockedDirectPortFallsBackToHttpAndStreamsExactlyOnceBothWays) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  ClientSettings settings;
  settings.direct_port = FreeLoopbackPort();  // nothing listens there
  settings.http_port = relay.http_port;
  {
    TestClient a(settings), b(settings);
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    const auto [result_a, result_b] = ConnectBoth(a, b, 23456);
    ASSERT_EQ(result_a, CONNECT_JOINED);
    ASSERT_EQ(result_b, CONNECT_JOINED);
    EXPECT_EQ(a.Session().Connections().TransportMode(), TRANSPORT_HTTP);
    EXPECT_EQ(b.Session().Connections().TransportMode(), TRANSPORT_HTTP);

    ExpectStreamsBothWays(a, b, 600);

    // Once chosen, HTTP stays: every later connection went there without a direct attempt.
    EXPECT_EQ(a.Session().Connections().TransportMode(), TRANSPORT_HTTP);
    EXPECT_FALSE(a.Run().gTransportAborted);
    a.Close();
    b.Close();
  }
}

}  // namespace
}  // namespace qs::test
