// Whole clients built by the core's client assembly over the fake platform, joined through the
// real relay on loopback: the roles, the run-state flags around them, remote input, the
// customer's commands, swaps, the session's end, and the start-up's failure paths.
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app/client_assembly.h"
#include "core/diag/transfer_log.h"
#include "core/net/proxy_login.h"
#include "platform/posix/net/bsd_socket_port.h"
#include "platform/posix/net/curl_http_client.h"
#include "tests/integration/client/client_harness.h"
#include "tests/integration/client/squid_process.h"
#include "tests/support/fakes/fake_platform.h"
#include "tests/support/loopback_ports.h"

namespace qs::test {
namespace {

using Lines = std::vector<std::string>;

bool Contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Which of the relay's ports a client can reach.
struct Reach {
  bool direct = true;
  bool http = true;
};

// One client: the assembly over a fake platform with real sockets, run on its own thread (its
// main thread) from Start until the run returns.
class AssembledClient {
 public:
  AssembledClient(const RelayProcess& relay, int32_t session_id, bool disable_control = false,
                  ClientOptions options = {}, Reach reach = {})
      : platform_(sockets_, http_) {
    settings_.ReadSettings();
    options.command_line.CommandLineSessionId = session_id;
    options.command_line.RelayHostOverride = "127.0.0.1";
    // A port out of reach: nothing listens there.
    options.command_line.RelayTcpPort = reach.direct ? relay.direct_port : FreeLoopbackPort();
    options.command_line.RelayHttpPort = reach.http ? relay.http_port : FreeLoopbackPort();
    options.command_line.DisableControl = disable_control;
    assembly_ = std::make_unique<ClientAssembly>(platform_, settings_, std::move(options));
    // A picture worth sending: the top half white, the bottom a grey ramp.
    platform_.screen.Fill({0, 0, 400, 150}, PixelRgb(255, 255, 255));
    for (int x = 0; x < 400; x += 8) {
      const auto v = static_cast<uint8_t>(x / 2);
      platform_.screen.Fill({x, 150, x + 8, 300}, PixelRgb(v, v, v));
    }
  }
  ~AssembledClient() {
    if (thread_.joinable()) {
      platform_.user.CloseWindow();
      assembly_->run().EndSession(0, "test over");
      thread_.join();
    }
  }

  void Start() {
    thread_ = std::thread([this] { result_ = assembly_->Run(); });
  }
  ClientResult Finish() {
    thread_.join();
    return result_;
  }

  FakeClientPlatform& platform() { return platform_; }
  ClientAssembly& assembly() { return *assembly_; }
  bool Joined() const { return !platform_.Joins().empty(); }
  // The window of `role` ("bar" or "viewer") is open: it showed itself and was not closed since.
  bool InRole(const std::string& role) const {
    const Lines lines = platform_.windows.Lines();
    const std::string shown = role == "viewer" ? "viewer:open" : "bar:halted";
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (*line == role + ":closed") return false;
      if (line->rfind(shown, 0) == 0) return true;
    }
    return false;
  }

 private:
  BsdSocketPort sockets_;
  CurlHttpClient http_;
  FakeClientPlatform platform_;
  SettingsStore settings_;
  std::unique_ptr<ClientAssembly> assembly_;
  std::thread thread_;
  ClientResult result_;
};

// Starts the support side first (the relay gives the first joiner that role), then the customer.
void StartPair(const RelayProcess& relay, int32_t session_id, AssembledClient& support,
               AssembledClient& customer) {
  support.Start();
  ASSERT_TRUE(WaitUntil([&] { return Participants(relay, session_id) == 1; }));
  customer.Start();
  ASSERT_TRUE(WaitUntil([&] { return support.Joined() && customer.Joined(); }));
  ASSERT_EQ(support.platform().Joins()[0], std::to_string(session_id) + " as support");
  ASSERT_EQ(customer.platform().Joins()[0], std::to_string(session_id) + " as customer");
}

const InputEvent kClick = InputEvent::Mouse(120, 80, MOUSE_ABSOLUTE | MOUSE_MOVE | MOUSE_LEFT_DOWN);

TEST(ClientAssembly, RolesInputCommandsAndASwapBetweenTwoClients) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  AssembledClient support(relay, 52001);
  AssembledClient customer(relay, 52001);
  StartPair(relay, 52001, support, customer);

  // The customer's picture reaches the support side's viewer.
  ASSERT_TRUE(WaitUntil([&] { return support.platform().viewer.TilesShown() >= 2; }));
  EXPECT_TRUE(customer.InRole("bar"));
  EXPECT_EQ(customer.platform().windows.Lines()[0], "bar:halted=0,control=1")
      << "the bar shows the state it starts in";

  // The support user's click is injected at the customer, the pointer placed first.
  support.platform().user.OnViewer([](SupportCommands& c) { c.SendInput(kClick); });
  ASSERT_TRUE(WaitUntil([&] { return customer.assembly().Stats().inputs_injected == 1; }));
  EXPECT_EQ(customer.platform().injection.Take(),
            (Lines{"place 120,80", "mouse 32770 120,80 0"}));

  // The customer halts: its bar says so, the support side is told, and input is dropped.
  customer.platform().user.OnCustomerBar([](CustomerCommands& c) { c.ToggleHalt(); });
  ASSERT_TRUE(WaitUntil([&] {
    return Contains(support.platform().viewer.Calls(), "status:Remote session INACTIVE!");
  }));
  EXPECT_TRUE(Contains(customer.platform().windows.Lines(), "bar:halted=1,control=1"));
  customer.platform().user.OnCustomerBar([](CustomerCommands& c) { c.ToggleHalt(); });
  ASSERT_TRUE(WaitUntil([&] {
    return Contains(support.platform().viewer.Calls(), "status:Connection is active.");
  }));

  // The customer switches the view: the roles swap; the former customer releases the modifier
  // keys the support user may have held.
  customer.platform().user.OnCustomerBar([](CustomerCommands& c) { c.SwitchView(); });
  ASSERT_TRUE(WaitUntil([&] { return customer.InRole("viewer") && support.InRole("bar"); }));
  // Control was given to the first customer only; the new one starts locked.
  EXPECT_TRUE(Contains(support.platform().windows.Lines(), "bar:halted=0,control=0"));
  EXPECT_EQ(customer.platform().injection.Take(),
            (Lines{"key 16 272 10", "key 18 274 10", "key 17 273 10"}));
  ASSERT_TRUE(WaitUntil([&] { return customer.platform().viewer.TilesShown() >= 2; }));

  // The new support side closes its viewer: the session ends for both, normally.
  customer.platform().user.CloseWindow();
  const ClientResult ended_here = customer.Finish();
  const ClientResult ended_there = support.Finish();
  EXPECT_TRUE(ended_here.ended_normally);
  EXPECT_TRUE(ended_there.ended_normally);
  EXPECT_EQ(customer.platform().ui.EndDialogs(), 1);
  EXPECT_EQ(support.platform().ui.EndDialogs(), 1);
  const ClientStats stats = support.assembly().Stats();
  EXPECT_EQ(stats.support_runs, 1);
  EXPECT_EQ(stats.customer_runs, 1);
  EXPECT_EQ(support.platform().injection.Take(),
            (Lines{"key 16 272 10", "key 18 274 10", "key 17 273 10"}));
}

TEST(ClientAssembly, ControlLockedByTheCommandLineOrForbiddenByTheSessionInjectsNothing) {
  RelayProcess relay;
  ASSERT_TRUE(relay.started());
  relay::testing::HttpClient admin(relay.admin_port);
  for (const bool forbidden : {false, true}) {
    const int32_t id = forbidden ? 52003 : 52002;
    ASSERT_EQ(admin.Post("/sessions", "{\"id\": " + std::to_string(id) + ", \"allowControl\": " +
                                          (forbidden ? "false" : "true") + "}")
                  .status,
              201);
    AssembledClient support(relay, id);
    AssembledClient customer(relay, id, /*disable_control=*/!forbidden);
    StartPair(relay, id, support, customer);
    ASSERT_TRUE(WaitUntil([&] { return support.platform().viewer.TilesShown() >= 1; }));

    support.platform().user.OnViewer([](SupportCommands& c) { c.SendInput(kClick); });
    // The event only moves the input-locked indicator; the bar shows control off.
    ASSERT_TRUE(WaitUntil([&] {
      return Contains(customer.platform().injection.Take(), "indicator 120,80");
    }));
    ASSERT_TRUE(WaitUntil(
        [&] { return Contains(customer.platform().windows.Lines(), "indicator:on"); }));
    EXPECT_FALSE(customer.assembly().run().gControlEnabled);
    EXPECT_EQ(customer.assembly().Stats().inputs_injected, 0u);

    // The customer's lock key gives control back, unless the session forbids it.
    customer.platform().user.OnCustomerBar([](CustomerCommands& c) { c.ToggleControl(); });
    customer.platform().user.OnCustomerBar([](CustomerCommands&) {});  // one more pump
    ASSERT_TRUE(WaitUntil([&] {
      return customer.assembly().run().gControlEnabled != forbidden &&
             Contains(customer.platform().windows.Lines(),
                      forbidden ? "bar:halted=0,control=0" : "bar:halted=0,control=1");
    }));
    support.platform().user.OnViewer([](SupportCommands& c) { c.SendInput(kClick); });
    if (!forbidden) {
      ASSERT_TRUE(WaitUntil([&] { return customer.assembly().Stats().inputs_injected == 1; }));
      EXPECT_TRUE(Contains(customer.platform().windows.Lines(), "indicator:off"));
    }
    support.platform().user.CloseWindow();
    EXPECT_TRUE(support.Finish().ended_normally);
    EXPECT_TRUE(customer.Finish().ended_normally);
    EXPECT_EQ(customer.assembly().Stats().inputs_injected, forbidden ? 0u : 1u);
  }
}

// A screen that does not change sends nothing: the support side's keep-alive (and the
// customer's acknowledgements of it) keep both receive watchdogs from ending the session.
TEST(ClientAssembly, AStillScreenKeepsTheSessionAlive) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  ClientOptions options;
  options.packets.watchdog_period = std::chrono::milliseconds(50);
  options.packets.receive_timeout = std::chrono::milliseconds(1500);
  options.support_alive_interval = std::chrono::milliseconds(200);
  AssembledClient support(relay, 52004, false, options);
  AssembledClient customer(relay, 52004, false, options);
  StartPair(relay, 52004, support, customer);
  ASSERT_TRUE(WaitUntil([&] { return support.platform().viewer.TilesShown() >= 6; }));
  // Twenty keep-alives: several receive time-outs' worth of a still screen.
  ASSERT_TRUE(WaitUntil([&] { return support.assembly().Stats().keep_alives_sent >= 20; }));
  EXPECT_FALSE(support.assembly().run().SessionGone());
  EXPECT_FALSE(customer.assembly().run().SessionGone());
  support.platform().user.CloseWindow();
  EXPECT_TRUE(support.Finish().ended_normally);
  EXPECT_TRUE(customer.Finish().ended_normally);
}

// Where direct TCP is blocked, the whole session runs through the HTTP tunnel, whichever side
// joins first, also through a proxy that asks for a login.
TEST(ClientAssembly, AWholeSessionRunsOverHttpOnlyAlsoThroughAProxyWithALogin) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  std::unique_ptr<SquidProcess> squid;
  std::unique_ptr<ProxyEnvironment> proxy;
  const Reach http_only{false, true};
  const Reach direct_only{true, false};
  struct Run {
    const char* what;
    Reach support, customer;
    bool through_squid;
  } runs[] = {
      {"both over HTTP", http_only, http_only, false},
      {"the support side direct, the customer over HTTP", direct_only, http_only, false},
      {"the support side over HTTP, the customer direct", http_only, direct_only, false},
      {"both over HTTP through squid with a login", http_only, http_only, true},
  };
  int32_t session_id = 52010;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    if (run.through_squid) {
      if (!SquidProcess::Available()) GTEST_SKIP() << "squid and apache2-utils are not installed";
      squid = std::make_unique<SquidProcess>("tester", "Secret-Word");
      ASSERT_TRUE(squid->started());
      proxy = std::make_unique<ProxyEnvironment>(squid->url());
    }
    ++session_id;
    AssembledClient support(relay, session_id, false, {}, run.support);
    AssembledClient customer(relay, session_id, false, {}, run.customer);
    for (AssembledClient* client : {&support, &customer}) {
      client->platform().ui.AnswerEveryLogin(JoinProxyCredentials("tester", "Secret-Word"));
    }
    StartPair(relay, session_id, support, customer);
    ASSERT_TRUE(WaitUntil([&] { return support.platform().viewer.TilesShown() >= 6; }));
    support.platform().user.OnViewer([](SupportCommands& c) { c.SendInput(kClick); });
    ASSERT_TRUE(WaitUntil([&] { return customer.assembly().Stats().inputs_injected == 1; }));
    support.platform().user.CloseWindow();
    EXPECT_TRUE(support.Finish().ended_normally);
    EXPECT_TRUE(customer.Finish().ended_normally);
    // No side met an outage: a client in direct mode never opens the tunnel either.
    const std::string lost = LocalizedTexts(0x0409, "Quillscope").TextA(TEXT_CONNECTION_LOST);
    EXPECT_FALSE(Contains(support.platform().ui.Statuses(), lost));
    EXPECT_FALSE(Contains(customer.platform().ui.Statuses(), lost));
    if (run.through_squid) {
      EXPECT_GE(support.platform().ui.LoginsAsked(), 1);
      EXPECT_NE(squid->AccessLog().find("/req?"), std::string::npos);
    }
  }
}

TEST(ClientAssembly, ARefusedSessionShowsTheFailureAndOffersTheConnectionLog) {
  RelayProcess relay;  // no session exists
  ASSERT_TRUE(relay.started());
  ScratchDir scratch;
  const std::string log_path = (scratch.path() / "transfer.log").string();
  TransferLog log(log_path);
  TransferLog* previous = SetCurrentTransferLog(&log);
  AssembledClient client(relay, 12345);
  client.Start();
  const ClientResult result = client.Finish();
  SetCurrentTransferLog(previous);

  EXPECT_FALSE(result.session_started);
  const LocalizedTexts texts(0x0409, "Quillscope");
  const auto messages = client.platform().ui.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, texts.TextB(8));
  EXPECT_EQ(messages[0].style, 0x1030u);
  EXPECT_EQ(messages[1].text, texts.ConnectionFailedMessage(log_path));
  EXPECT_EQ(client.platform().ui.EndDialogs(), 0) << "no end dialog without a session";
  EXPECT_EQ(client.platform().ui.SessionIdAsks(), 0) << "the number came from the command line";
}

TEST(ClientAssembly, ASessionClientThatCannotStartEndsTheProgramWithItsMessageOnly) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  AssembledClient client(relay, 12345);
  client.platform().FailCompletionBackend(true);
  client.Start();
  const ClientResult result = client.Finish();

  EXPECT_FALSE(result.session_started);
  const auto messages = client.platform().ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Failed to initialize NetClient. Program will now terminate.");
  EXPECT_EQ(messages[0].style, 16u);
  EXPECT_EQ(client.platform().ui.EndDialogs(), 0);
  EXPECT_TRUE(client.platform().Joins().empty());
}

}  // namespace
}  // namespace qs::test
