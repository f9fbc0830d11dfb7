// The HiCol command: each press tells the customer and flips the mode; a message that cannot go
// out (a quick transfer runs) leaves the mode as the customer has it.
#include "core/viewer/hi_color_switch.h"

#include <gtest/gtest.h>

#include "tests/support/fakes/fake_dispatch_ports.h"

namespace qs {
namespace {

using Types = std::vector<int32_t>;

TEST(HiColorSwitch, EachPressSendsTheNewModeAndFlipsIt) {
  RunState run;
  testing::RecordingPeerSender link;
  PeerMessageSender sender(link, run);
  EXPECT_TRUE(ToggleHiColor(run, sender));
  EXPECT_TRUE(run.gHiColor);
  EXPECT_FALSE(ToggleHiColor(run, sender));
  EXPECT_FALSE(run.gHiColor);
  EXPECT_EQ(link.TakeTypes(), (Types{MSG_HICOLOR_ON, MSG_HICOLOR_OFF}));

  run.gQuickActive = true;  // the support side's sender holds back during a quick transfer
  EXPECT_FALSE(ToggleHiColor(run, sender));
  EXPECT_FALSE(run.gHiColor);
  EXPECT_TRUE(link.TakeTypes().empty());
}

}  // namespace
}  // namespace qs
