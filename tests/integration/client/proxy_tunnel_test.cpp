// The HTTP paths behind a real proxy that asks for a login (squid with basic authentication):
// the user is asked through the UI port, the request goes again with the login, and the stream
// runs through the proxy; a declined login ends the call at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codec/base64.h"
#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"
#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/squid_process.h"
#include "tests/integration/client/stream_run.h"

namespace qs::test {
namespace {

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "Secret-Word";

class ProxyTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SquidProcess::Available()) GTEST_SKIP() << "squid and apache2-utils are not installed";
    squid_ = std::make_unique<SquidProcess>(kUser, kPassword);
    ASSERT_TRUE(squid_->started());
    relay_ = std::make_unique<RelayProcess>(std::vector<std::string>{"--open-sessions"});
    ASSERT_TRUE(relay_->started());
    proxy_ = std::make_unique<ProxyEnvironment>(squid_->url());
    SetCurrentTransferLog(&log_);
    settings_.direct_port = FreeLoopbackPort();  // nothing listens: HTTP it is
    settings_.http_port = relay_->http_port;
  }
  void TearDown() override {
    SetCurrentTransferLog(nullptr);
    proxy_.reset();
  }

  TransferLog log_{"/nonexistent-dir/transfer.log"};
  std::unique_ptr<SquidProcess> squid_;
  std::unique_ptr<RelayProcess> relay_;
  std::unique_ptr<ProxyEnvironment> proxy_;
  ClientSettings settings_;
};

TEST_F(ProxyTunnelTest, LoginThroughTheUiLetsTheStreamThroughTheProxy) {
  const std::string login = JoinProxyCredentials(kUser, kPassword);
  {
    TestClient a(settings_), b(settings_);
    // A wrong password is asked for again.
    a.Ui().ScriptProxyLogins({JoinProxyCredentials(kUser, "wrong"), login, login, login, login});
    b.Ui().ScriptProxyLogins({login, login, login, login});
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    const auto [result_a, result_b] = ConnectBoth(a, b, 34567);
    ASSERT_EQ(result_a, CONNECT_JOINED);
    ASSERT_EQ(result_b, CONNECT_JOINED);
    EXPECT_EQ(a.Session().Connections().TransportMode(), TRANSPORT_HTTP);

    ExpectStreamsBothWays(a, b, 200);

    // The login serves the session: the user is not asked for every request.
    EXPECT_GE(a.Ui().LoginsAsked(), 2);
    EXPECT_LE(a.Ui().LoginsAsked(), 5);
    EXPECT_GE(b.Ui().LoginsAsked(), 1);
    EXPECT_LE(b.Ui().LoginsAsked(), 4);
    a.Close();
    b.Close();
  }
  const std::string access = squid_->AccessLog();
  EXPECT_NE(access.find("TCP_DENIED/407"), std::string::npos) << access;
  EXPECT_NE(access.find(" tester "), std::string::npos) << access;
  EXPECT_NE(access.find("/req?"), std::string::npos) << access;

  // The login was on the wire, never in the log.
  const std::string text = log_.MemoryLog();
  EXPECT_NE(text.find("Proxy-Authorization"), std::string::npos);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(Base64Encode(login)), std::string::npos);
}

TEST_F(ProxyTunnelTest, DecliningTheLoginEndsTheCallWithoutAReconnectWait) {
  settings_.reconnect_wait = std::chrono::milliseconds(5000);
  TestClient a(settings_);  // its dialog script is empty: the user cancels
  ASSERT_TRUE(a.Init());
  EXPECT_EQ(a.Connect(45678), CONNECT_NO_SESSION);
  EXPECT_GE(a.Ui().LoginsAsked(), 1);
  EXPECT_EQ(a.Session().Connections().ReconnectAttempts(), 0);
  EXPECT_TRUE(a.Ui().Messages().empty());  // a number from the command line: no message box
  const std::string text = log_.MemoryLog();
  EXPECT_NE(text.find("No retry."), std::string::npos);
  EXPECT_EQ(text.find("Sleeping ..."), std::string::npos);
  a.Close();
}

}  // namespace
}  // namespace qs::test
