// The process helpers the native tests and benchmarks share: a child is never left running, its
// output arrives whole, and a relay that does not come up is reported as such.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/relay_process.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wait.h"

namespace qs::test {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, ChildThatIgnoresSigtermIsKilledAndReaped) {
  ChildProcess child("/bin/sh", {"-c", "trap '' TERM; echo ready; exec sleep 600"},
                     ChildProcess::OutputPipe{});
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.ReadLine(10s), "ready");  // SIGTERM is ignored from here on
  const pid_t pid = child.pid();
  child.Stop(100ms);
  const bool running = child.Running();
  EXPECT_FALSE(running);
  if (running) kill(pid, SIGKILL);  // not left behind even when Stop fails
  // Reaped: the id names no process, not even a zombie.
  const int signalled = kill(pid, 0);
  const int error = errno;
  EXPECT_EQ(signalled, -1);
  EXPECT_EQ(error, ESRCH);
}

TEST(ChildProcess, LinesComeWholeAndOutputClosedMidLineEndsTheRead) {
  ChildProcess child("/bin/sh", {"-c", "printf 'first\\nsec'; printf 'ond\\nno newline'"},
                     ChildProcess::OutputPipe{});
  EXPECT_EQ(child.ReadLine(10s), "first");
  EXPECT_EQ(child.ReadLine(10s), "second");
  EXPECT_EQ(child.ReadLine(10s), std::nullopt);
  EXPECT_EQ(child.Wait(10s), 0);
}

TEST(ChildProcess, OutputFileHoldsBothStreamsAndWaitGivesTheExitCode) {
  ScratchDir dir;
  ChildProcess child("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, dir / "output.txt");
  EXPECT_EQ(child.Wait(10s), 3);
  EXPECT_EQ(child.Output(), "out\nerr\n");

  ChildProcess missing((dir / "no-such-program").string(), {}, dir / "missing.txt");
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.Wait(0ms), -1);
}

TEST(RelayProcess, FlagsTakeThePlaceOfTheDefaultsAndTheRelayIsGoneAfterwards) {
  uint16_t direct = 0;
  {
    RelayProcess relay({"--log-level", "error", "--open-sessions"});
    ASSERT_TRUE(relay.started()) << relay.first_line();
    EXPECT_TRUE(relay.Alive());
    EXPECT_NE(relay.direct_port, relay.http_port);
    EXPECT_NE(relay.http_port, relay.admin_port);
    EXPECT_NE(relay.direct_port, relay.admin_port);
    direct = relay.direct_port;
    EXPECT_TRUE(LoopbackPortAccepts(direct));
  }
  EXPECT_FALSE(LoopbackPortAccepts(direct));
}

TEST(RelayProcess, RelayThatRefusesItsFlagsIsNotStarted) {
  RelayProcess relay({"--no-such-flag"});
  EXPECT_FALSE(relay.started());
  EXPECT_EQ(relay.first_line(), "");
  EXPECT_TRUE(WaitUntil([&] { return !relay.Alive(); }));
}

}  // namespace
}  // namespace qs::test
