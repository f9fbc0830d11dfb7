// The Windows build's networking under Wine against the native relay: the Windows stream client
// joins a session and streams with a native peer over direct TCP (Winsock, completion port),
// over HTTP (WinINet and the tunnel) and over HTTP through squid with a login.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/squid_process.h"
#include "tests/integration/client/stream_run.h"

namespace qs::test {
namespace {

constexpr const char* kUser = "tester";
constexpr const char* kPassword = "Secret-Word";
constexpr uint32_t kMessages = 300;

struct WineRun {
  int exit_code = -1;
  std::string output;
};

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs the Windows stream client under Wine, with `proxy` as its http_proxy when given.
WineRun RunStreamClient(const std::vector<std::string>& args, const std::string& proxy) {
  std::string command = proxy.empty() ? "" : "env http_proxy=" + Quote(proxy) + " ";
  command += Quote(QS_WINE_RUN) + " " + Quote(QS_WINDOWS_STREAM_CLIENT);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " </dev/null 2>&1";
  WineRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Path {
  const char* name;
  bool direct;  // else the direct port is blocked and the client falls back to HTTP
  bool proxy;   // through squid, which asks for a login
  int32_t session;
};

void PrintTo(const Path& path, std::ostream* out) { *out << path.name; }

class WindowsClientTest : public ::testing::TestWithParam<Path> {};

TEST_P(WindowsClientTest, StreamsWithANativePeer) {
  const Path path = GetParam();
  if (std::getenv("WINEPREFIX") == nullptr || std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "needs Wine: run inside the environment ./run test prepares";
  }
  if (!std::filesystem::exists(QS_WINDOWS_STREAM_CLIENT)) {
    GTEST_SKIP() << "no Windows build at " << QS_WINDOWS_STREAM_CLIENT << " (cmake --preset windows)";
  }
  if (path.proxy && !SquidProcess::Available()) GTEST_SKIP() << "squid is not installed";

  // A bounded pairing wait: a Windows client that never joins fails the test in a minute.
  RelayProcess relay({"--open-sessions", "--pairing-wait", "60"});
  ASSERT_TRUE(relay.started());
  std::unique_ptr<SquidProcess> squid;
  if (path.proxy) {
    squid = std::make_unique<SquidProcess>(kUser, kPassword);
    ASSERT_TRUE(squid->started());
  }
  ClientSettings settings;
  settings.direct_port = relay.direct_port;
  settings.http_port = relay.http_port;
  TestClient peer(settings);
  ASSERT_TRUE(peer.Init());

  std::vector<std::string> args = {
      "--port", std::to_string(path.direct ? relay.direct_port : FreeLoopbackPort()),
      "--httpport", std::to_string(relay.http_port),
      "--session", std::to_string(path.session),
      "--count", std::to_string(kMessages),
      "--seed", std::to_string(kSeedA),
      "--peer-seed", std::to_string(kSeedB),
      "--expect", path.direct ? "direct" : "http"};
  if (path.proxy) args.insert(args.end(), {"--login", std::string(kUser) + ":" + kPassword});
  std::future<WineRun> windows = std::async(std::launch::async, RunStreamClient, args,
                                            path.proxy ? squid->url() : std::string());

  ASSERT_EQ(peer.Connect(path.session), CONNECT_JOINED);
  EXPECT_EQ(SendStream(peer, kSeedB, kMessages), kMessages);
  EXPECT_TRUE(WaitUntil([&] { return peer.Received().Count() >= kMessages; },
                        std::chrono::seconds(120)));
  const WineRun run = windows.get();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find(std::string("summary joined=-1 mode=") +
                            (path.direct ? "direct" : "http")),
            std::string::npos)
      << run.output;
  EXPECT_EQ(CheckStream(peer.Received().Take(), kSeedA, kMessages), "");
  if (path.proxy) {
    EXPECT_EQ(run.output.find("logins=0"), std::string::npos) << run.output;
    const std::string access = squid->AccessLog();
    EXPECT_NE(access.find("TCP_DENIED/407"), std::string::npos) << access;
    EXPECT_NE(access.find(" tester "), std::string::npos) << access;
  }
  peer.Close();
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowsClientTest,
                         ::testing::Values(Path{"DirectTcp", true, false, 61001},
                                           Path{"HttpTunnel", false, false, 61002},
                                           Path{"SquidLogin", false, true, 61003}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace qs::test
