// The support side's keep-alive: one MSG_SUPPORT_ALIVE per interval, never during a playback or
// a quick transfer, and skipped (not queued) while the send window is busy.
#include "core/session/support_keep_alive.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_dispatch_ports.h"

namespace qs {
namespace {

using namespace std::chrono_literals;

TEST(SupportKeepAlive, OnePerIntervalUnlessPlayingBackTransferringOrBusy) {
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender(link, run);
  int fill = 0;
  SupportKeepAlive keep_alive(run, sender, [&] { return fill; });
  const auto start = SupportKeepAlive::Clock::now();
  struct Step {
    std::chrono::milliseconds at;
    std::function<void()> before;
    bool sent;
  } steps[] = {
      {0ms, {}, false},                                           // starts the count
      {4999ms, {}, false},
      {5000ms, {}, true},
      {5001ms, {}, false},
      {10000ms, [&] { fill = 81; }, false},                       // busy: skipped, not queued
      {10001ms, [&] { fill = 80; }, false},
      {15000ms, {}, true},
      {20000ms, [&] { run.gQuickActive = true; }, false},
      {25000ms, [&] { run.gQuickActive = false; run.gPlaybackMode = true; }, false},
      {30000ms, [&] { run.gPlaybackMode = false; }, true},
  };
  for (const Step& step : steps) {
    if (step.before) step.before();
    EXPECT_EQ(keep_alive.Tick(start + step.at), step.sent) << step.at.count();
  }
  EXPECT_EQ(link.TakeTypes(), (std::vector<int32_t>{MSG_SUPPORT_ALIVE, MSG_SUPPORT_ALIVE,
                                                    MSG_SUPPORT_ALIVE}));
}

}  // namespace
}  // namespace qs
