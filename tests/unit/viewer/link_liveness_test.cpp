// The viewer's connection display over a fake clock: the active text while data arrives (again
// after five seconds), the broken text once after six seconds of silence, and nothing while the
// session is halted.
#include "core/viewer/link_liveness.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

using namespace std::chrono_literals;

constexpr LinkNotice ACTIVE{TEXT_CONNECTION_ACTIVE, false};
constexpr LinkNotice BROKEN{TEXT_CONNECTION_BROKEN, true};

TEST(LinkLiveness, SilenceShowsTheBrokenTextOnceAndTheNextDataTheActiveText) {
  LinkLiveness link;
  const LinkLiveness::Clock::time_point t0{};
  EXPECT_FALSE(link.Tick(t0, false));  // no timer before the first data
  EXPECT_EQ(link.DataArrived(t0, false), ACTIVE);
  EXPECT_FALSE(link.DataArrived(t0 + 5000ms, false));  // shown five seconds ago: not yet again
  EXPECT_EQ(link.DataArrived(t0 + 5001ms, false), ACTIVE);
  // The last data restarted the timer: six seconds from it, not from the first.
  EXPECT_EQ(link.silence_due(), t0 + 11001ms);
  EXPECT_FALSE(link.Tick(t0 + 11000ms, false));
  EXPECT_EQ(link.Tick(t0 + 11001ms, false), BROKEN);
  EXPECT_FALSE(link.data_seen());
  EXPECT_FALSE(link.silence_due());
  EXPECT_FALSE(link.Tick(t0 + 30s, false));  // once
  EXPECT_EQ(link.DataArrived(t0 + 30s + 1ms, false), ACTIVE);
  EXPECT_TRUE(link.data_seen());
}

TEST(LinkLiveness, AHaltedSessionKeepsItsNoticeAndStaysSeenThroughSilence) {
  LinkLiveness link;
  const LinkLiveness::Clock::time_point t0{};
  EXPECT_FALSE(link.DataArrived(t0, true));
  EXPECT_TRUE(link.data_seen());
  EXPECT_FALSE(link.Tick(t0 + 6s, true));
  EXPECT_TRUE(link.data_seen());
  // Resumed: the active text at its next turn, and a break is shown again.
  EXPECT_EQ(link.DataArrived(t0 + 7s, false), ACTIVE);
  EXPECT_EQ(link.Tick(t0 + 13s, false), BROKEN);
}

}  // namespace
}  // namespace qs
