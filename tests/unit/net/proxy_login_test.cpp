// The credential step of the HTTP paths: what the dialog's answer becomes on the request.
#include "core/net/proxy_login.h"

#include <gtest/gtest.h>

#include <string>

#include "core/diag/transfer_log.h"
#include "tests/support/fakes/fake_ui.h"

namespace qs {
namespace {

class CredentialRequest final : public HttpRequest {
 public:
  bool Send(std::string_view) override { return true; }
  int32_t StatusCode() const override { return 407; }
  std::string RequestHeaders() const override { return {}; }
  std::string ResponseHeaders() const override { return {}; }
  int32_t ReadBody(char*, int32_t) override { return 0; }
  void SetCredentials(std::string_view new_user, std::string_view new_password) override {
    ++sets;
    user = std::string(new_user);
    password = std::string(new_password);
  }
  void SetReceiveTimeout(std::chrono::milliseconds) override {}
  std::string LastError() const override { return {}; }

  int sets = 0;
  std::string user;
  std::string password;
};


TEST(ProxyLoginTest, DialogAnswerReachesTheRequestWithoutColonsAndCutToLength) {
  struct Case {
    std::string user, password;
    size_t max_length;
    std::string expected_user, expected_password;
  };
  const std::string long_name(300, 'u');
  const Case cases[] = {
      {"proxy:user", "pa:ss:", EXCHANGE_CREDENTIAL_LENGTH, "proxyuser", "pass"},
      {"user", "", EXCHANGE_CREDENTIAL_LENGTH, "user", ""},
      {long_name, long_name, EXCHANGE_CREDENTIAL_LENGTH, long_name.substr(0, 128),
       long_name.substr(0, 128)},
      {long_name, "p", TUNNEL_CREDENTIAL_LENGTH, long_name.substr(0, 256), "p"},
  };
  for (const Case& c : cases) {
    test::FakeUi ui;
    ui.AnswerEveryLogin(JoinProxyCredentials(c.user, c.password));
    CredentialRequest request;
    RunState run;
    EXPECT_TRUE(ApplyProxyCredentials(request, c.max_length, ui, run));
    EXPECT_EQ(request.user, c.expected_user);
    EXPECT_EQ(request.password, c.expected_password);
  }
}

TEST(ProxyLoginTest, CancelOrShutdownSetsNothing) {
  test::FakeUi cancelled;
    cancelled.AnswerEveryLogin("");
  CredentialRequest request;
  RunState run;
  EXPECT_FALSE(ApplyProxyCredentials(request, TUNNEL_CREDENTIAL_LENGTH, cancelled, run));
  EXPECT_EQ(cancelled.LoginsAsked(), 1);

  test::FakeUi willing;
    willing.AnswerEveryLogin("user:pass");
  run.gShuttingDown = true;
  EXPECT_FALSE(ApplyProxyCredentials(request, TUNNEL_CREDENTIAL_LENGTH, willing, run));
  EXPECT_EQ(willing.LoginsAsked(), 0);  // no dialog while the session ends
  EXPECT_EQ(request.sets, 0);
}

TEST(ProxyLoginTest, CredentialsNeverReachTheLog) {
  TransferLog log("/nonexistent-dir/transfer.log");
  SetCurrentTransferLog(&log);
  test::FakeUi ui;
    ui.AnswerEveryLogin("someone:Secret-Word");
  CredentialRequest request;
  RunState run;
  ASSERT_TRUE(ApplyProxyCredentials(request, EXCHANGE_CREDENTIAL_LENGTH, ui, run));
  // What the "Headers being sent" line of a retried request carries.
  WriteLog("Headers being sent: GET /req?x HTTP/1.1\r\n"
           "Proxy-Authorization: Basic c29tZW9uZTpTZWNyZXQtV29yZA==\r\n");
  SetCurrentTransferLog(nullptr);
  const std::string text = log.MemoryLog();
  EXPECT_NE(text.find("User pass entered. Set ..."), std::string::npos);
  EXPECT_EQ(text.find("Secret-Word"), std::string::npos) << text;
  EXPECT_EQ(text.find("c29tZW9uZTpTZWNyZXQtV29yZA=="), std::string::npos) << text;
}

}  // namespace
}  // namespace qs
