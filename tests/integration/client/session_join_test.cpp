// Joining sessions at the real relay: roles, key, participants, and the failure paths.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <string>

#include "tests/integration/client/client_harness.h"

namespace qs::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Both ports point at the same relay, so a client tries the direct port first.
ClientSettings SettingsFor(const RelayProcess& relay) {
  ClientSettings settings;
  settings.direct_port = relay.direct_port;
  settings.http_port = relay.http_port;
  return settings;
}

// Returns the raw JSON body of the relay's admin session list, which the tests search as text.
std::string Sessions(const RelayProcess& relay) {
  relay::testing::HttpClient admin(relay.admin_port);
  return admin.Get("/sessions").body;
}

TEST(SessionJoin, TwoClientsGetRolesTheSameKeyAndEachOther) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  TestClient a(SettingsFor(relay)), b(SettingsFor(relay));
  ASSERT_TRUE(a.Init());
  ASSERT_TRUE(b.Init());

  // With a nonzero ID, neither client asks for one through the dialog (checked for a below).
  const auto [result_a, result_b] = ConnectBoth(a, b, 12345);
  ASSERT_EQ(result_a, CONNECT_JOINED);
  ASSERT_EQ(result_b, CONNECT_JOINED);
  EXPECT_EQ(a.Ui().SessionIdAsks(), 0);
  EXPECT_EQ(a.Session().Connections().TransportMode(), TRANSPORT_DIRECT);

  // One support (flags 2), one customer (0), as the relay decided.
  const int32_t flags_a = a.Session().JoinFlags(), flags_b = b.Session().JoinFlags();
  // Flags must be 0 and 2: a sum of 2 with one of them 0 rules out 1 and 1.
  EXPECT_EQ(flags_a + flags_b, 2) << flags_a << " " << flags_b;
  EXPECT_TRUE(flags_a == 0 || flags_b == 0);
  // The run state's copy of the flags has to match what the session reports.
  EXPECT_EQ(a.Run().gJoinFlags.load(), flags_a);

  const auto key = a.SessionKey();
  // Both participants must hold the same session key after the join.
  EXPECT_EQ(key, b.SessionKey());
  EXPECT_NE(key, decltype(key){});

  const RelayIdentity id_a = a.Session().Identity(), id_b = b.Session().Identity();
  EXPECT_EQ(id_a.SessionId, 12345);
  EXPECT_NE(id_a.ParticipantId, id_b.ParticipantId);
  // Each client's participant list names the other client as its first other participant.
  EXPECT_EQ(a.Session().Participants().FirstOtherParticipant(id_a.ParticipantId),
            id_b.ParticipantId);
  EXPECT_EQ(b.Session().Participants().FirstOtherParticipant(id_b.ParticipantId),
            id_a.ParticipantId);

  // Only the event thread talks to the relay until stream bytes arrive.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(a.Session().KeepAliveStarted());
  EXPECT_FALSE(b.Session().KeepAliveStarted());
  // A message from a is the first stream data b gets, which is what starts b's keep-alive.
  ASSERT_TRUE(a.Session().Packets().SendPeerMessage(0, "hello"));
  ASSERT_TRUE(WaitUntil([&] { return b.Received().Count() == 1; }));
  EXPECT_EQ(b.Received().Take()[0], std::make_pair(0, Bytes("hello")));
  EXPECT_TRUE(b.Session().KeepAliveStarted());

  EXPECT_TRUE(a.Downloads().Urls().empty());  // no version required: no update

  // b leaves: the relay tells a through its event poll, and a's list shrinks to itself.
  b.Close();
  // The streamed message is logged as b's receive, so a's list counts only the participants still
  // present.
  EXPECT_TRUE(WaitUntil([&] { return a.Session().Participants().Count() == 1; }))
      << a.Session().Participants().Count();
  // A peer leaving shrinks the list but does not shut a's session down.
  EXPECT_FALSE(a.Run().gShuttingDown.load());
  a.Close();
  // Once both have left, the relay's session list has no participant entries left.
  EXPECT_EQ(Sessions(relay).find("participantId"), std::string::npos) << Sessions(relay);
}

TEST(SessionJoin, SessionClosedAtTheRelayEndsTheSession) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  TestClient a(SettingsFor(relay)), b(SettingsFor(relay));
  ASSERT_TRUE(a.Init() && b.Init());
  ASSERT_EQ(ConnectBoth(a, b, 13579), std::make_pair(CONNECT_JOINED, CONNECT_JOINED));
  relay::testing::HttpClient admin(relay.admin_port);
  // Deleting the session through the admin API must end it for both clients, which see it on their
  // event polls.
  ASSERT_EQ(admin.Send("DELETE", "/sessions/13579", "", {}, 5000ms).status, 204);
  EXPECT_TRUE(WaitUntil([&] { return a.Run().gShuttingDown && b.Run().gShuttingDown; }));
  // Only a's leave flag is checked, though both clients shut down.
  EXPECT_TRUE(a.Run().gLeaveRole.load());
}

TEST(SessionJoin, KeepAliveRepeatsWhileTheSessionRuns) {
  // The relay drops sessions that are silent for 2 s. Keep-alives every 300 ms give about 11 in
  // the 3.5 s sleep, enough to keep both alive.
  RelayProcess relay({"--open-sessions", "--silence-timeout", "2"});
  ASSERT_TRUE(relay.started());
  ClientSettings settings = SettingsFor(relay);
  settings.keep_alive_interval = 300ms;
  TestClient a(settings), b(settings);
  ASSERT_TRUE(a.Init() && b.Init());
  ASSERT_EQ(ConnectBoth(a, b, 23456), std::make_pair(CONNECT_JOINED, CONNECT_JOINED));
  // Each side receives stream data, so both start their keep-alive.
  ASSERT_TRUE(a.Session().Packets().SendPeerMessage(0, "x"));
  ASSERT_TRUE(b.Session().Packets().SendPeerMessage(0, "y"));
  ASSERT_TRUE(WaitUntil([&] { return a.Received().Count() == 1 && b.Received().Count() == 1; }));
  // Longer than the relay's silence limit: only the keep-alive and event polls speak.
  std::this_thread::sleep_for(3500ms);
  EXPECT_FALSE(a.Run().gShuttingDown.load());
  EXPECT_FALSE(b.Run().gShuttingDown.load());
  // After the silent stretch the session still carries data.
  ASSERT_TRUE(a.Session().Packets().SendPeerMessage(0, "still here"));
  EXPECT_TRUE(WaitUntil([&] { return b.Received().Count() == 2; }));
}

// Without --open-sessions the relay knows no session 12345. An ID given directly, as from the
// command line, fails without the dialog or a message box.
TEST(SessionJoin, UnknownSessionFromTheCommandLineFailsAtOnceWithoutTheDialog) {
  RelayProcess relay;
  ASSERT_TRUE(relay.started());
  TestClient client(SettingsFor(relay));
  ASSERT_TRUE(client.Init());
  const auto start = Clock::now();
  EXPECT_EQ(client.Connect(12345), CONNECT_NO_SESSION);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(client.Ui().SessionIdAsks(), 0);
  EXPECT_TRUE(client.Ui().Messages().empty());
  EXPECT_TRUE(client.Run().gJoinFailed.load());
  EXPECT_EQ(client.Session().LastSessionError(), "invalid session id");
}

TEST(SessionJoin, DialogShowsTheInvalidIdTextAndAsksAgain) {
  RelayProcess relay;
  ASSERT_TRUE(relay.started());
  TestClient client(SettingsFor(relay));
  ASSERT_TRUE(client.Init());
  client.Ui().ScriptSessionIds({12345});  // then the user cancels
  // An ID of 0 opens the dialog. The scripted 12345 is refused and shown as a message, then the
  // second ask finds the script empty, which counts as a cancel.
  EXPECT_EQ(client.Connect(0), CONNECT_NO_SESSION);
  EXPECT_EQ(client.Ui().SessionIdAsks(), 2);
  // Built with the same language and name as TestClient, so its text matches the one the client
  // showed.
  LocalizedTexts texts(kEnglish, "Quillscope");
  ASSERT_EQ(client.Ui().Messages().size(), 1u);
  EXPECT_EQ(client.Ui().Messages()[0].text, texts.TextA(TEXT_INVALID_SESSION_ID));
  EXPECT_EQ(client.Ui().Messages()[0].style, MB_STYLE_ICON_EXCLAMATION);
  EXPECT_TRUE(client.Run().gUserCancelled.load());
  EXPECT_TRUE(client.Run().gJoinFailed.load());
}

TEST(SessionJoin, AloneInTheSessionShowsConnectionFailedAndAsksAgain) {
  // With a 0.3 s pairing wait, a client alone in the session gives up and is asked for an ID
  // again.
  RelayProcess relay({"--open-sessions", "--pairing-wait", "0.3"});
  ASSERT_TRUE(relay.started());
  TestClient client(SettingsFor(relay));
  ASSERT_TRUE(client.Init());
  client.Ui().ScriptSessionIds({34567});
  EXPECT_EQ(client.Connect(0), CONNECT_NO_SESSION);
  EXPECT_EQ(client.Ui().SessionIdAsks(), 2);
  LocalizedTexts texts(kEnglish, "Quillscope");
  ASSERT_EQ(client.Ui().Messages().size(), 1u);
  EXPECT_EQ(client.Ui().Messages()[0].text, texts.TextA(TEXT_CONNECTION_FAILED));
}

// A join that ended alone is left before the user's retry, so the retry keeps the role the
// first join had, and the peer who comes later gets the other one.
TEST(SessionJoin, ARetryAfterBeingAloneKeepsTheFirstJoinersRole) {
  RelayProcess relay({"--open-sessions", "--pairing-wait", "1"});
  ASSERT_TRUE(relay.started());
  TestClient a(SettingsFor(relay)), b(SettingsFor(relay));
  ASSERT_TRUE(a.Init() && b.Init());
  // Two scripted answers with the same ID: the first join ends alone after the 1 s pairing wait,
  // and the second is the retry.
  a.Ui().ScriptSessionIds({34568, 34568});
  int32_t joined_a = 0;
  std::thread first([&] { joined_a = a.Connect(0); });
  // The first attempt ended alone, was left, and the user's second number joined again.
  ASSERT_TRUE(WaitUntil(
      [&] { return a.Ui().SessionIdAsks() == 2 && Participants(relay, 34568) == 1; }));
  const int32_t joined_b = b.Connect(34568);
  first.join();
  ASSERT_EQ(joined_a, CONNECT_JOINED);
  ASSERT_EQ(joined_b, CONNECT_JOINED);
  // Flags 2 belong to the first joiner, as in the two-client test above.
  EXPECT_EQ(a.Run().gJoinFlags.load(), 2) << "the retry is the session's first participant again";
  EXPECT_EQ(b.Run().gJoinFlags.load(), 0);
  // The first registration's event poll failing does not end the session.
  ASSERT_TRUE(a.Session().Packets().SendPeerMessage(0, "still here"));
  ASSERT_TRUE(WaitUntil([&] { return b.Received().Count() == 1; }));
  EXPECT_FALSE(a.Run().gShuttingDown.load());
  EXPECT_FALSE(b.Run().gShuttingDown.load());
}

// The leave at the end is bounded: a relay that stopped answering does not hold the client.
TEST(SessionJoin, TheLeaveAtTheEndDoesNotWaitForARelayThatStoppedAnswering) {
  RelayProcess relay({"--open-sessions"});
  ASSERT_TRUE(relay.started());
  TestClient a(SettingsFor(relay)), b(SettingsFor(relay));
  ASSERT_TRUE(a.Init() && b.Init());
  ASSERT_EQ(ConnectBoth(a, b, 24680), std::make_pair(CONNECT_JOINED, CONNECT_JOINED));
  // SIGSTOP freezes the relay, so its sockets stay open but nothing answers.
  ASSERT_EQ(kill(relay.pid(), SIGSTOP), 0);
  auto closed = std::async(std::launch::async, [&] { a.Close(); });
  const bool ended = closed.wait_for(60s) == std::future_status::ready;
  // The relay is resumed before the check, so it can still be shut down normally if the leave
  // hung.
  kill(relay.pid(), SIGCONT);
  EXPECT_TRUE(ended) << "the leave waited for the stopped relay";
}

// The relay runs only inside the block, so afterwards its two ports are closed.
TEST(SessionJoin, UnreachableRelayFailsAtOnce) {
  // Ports that were free a moment ago: nothing listens there.
  uint16_t direct = 0, http = 0;
  {
    RelayProcess relay;
    ASSERT_TRUE(relay.started());
    direct = relay.direct_port;
    http = relay.http_port;
  }
  ClientSettings settings;
  settings.direct_port = direct;
  settings.http_port = http;
  settings.reconnect_wait = 5000ms;
  TestClient client(settings);
  ASSERT_TRUE(client.Init());
  const auto start = Clock::now();
  EXPECT_EQ(client.Connect(12345), CONNECT_NO_SESSION);
  // A 5 s reconnect wait against a limit of 3 s shows that no reconnect wait was slept.
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_FALSE(client.Session().Connections().HasConnected());
  EXPECT_EQ(client.Session().Connections().ReconnectAttempts(), 0);
}

TEST(SessionJoin, RequiredVersionIsPassedToTheUpdate) {
  // The caption says 1.70, so a required 1.71 makes the client update.
  RelayProcess relay({"--open-sessions", "--required-version", "1.71"});
  ASSERT_TRUE(relay.started());
  TestClient client(SettingsFor(relay));
  ASSERT_TRUE(client.Init());
  // The saved file is the served parts joined: 2 + 20000 = 20002 bytes, checked below.
  client.Downloads().Serve({"MZ", std::string(20000, 'x')});
  EXPECT_EQ(client.Connect(45678), CONNECT_UPDATED);
  // The download URL is built from the relay's HTTP port and the required version.
  EXPECT_EQ(client.Downloads().Urls(),
            std::vector<std::string>{"http://127.0.0.1:" + std::to_string(relay.http_port) +
                                     "/download/1.71/qsc_k.exe"});
  ASSERT_EQ(client.Processes().Starts().size(), 1u);
  const auto start = client.Processes().Starts()[0];
  // The updated program is started with its quoted path and the session ID, so it can join the
  // same session.
  EXPECT_EQ(start.command_line, "\"" + start.path + "\" /sid:45678");
  EXPECT_EQ(fs::file_size(start.path), 20002u);
}

}  // namespace
}  // namespace qs::test
