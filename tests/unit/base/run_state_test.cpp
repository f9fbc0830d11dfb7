// The run state's named transitions: the combinations of flags each event of the session sets.
#include "core/base/run_state.h"

#include <gtest/gtest.h>

namespace qs {
namespace {

TEST(RunState, FirstRoleFromJoinFlags) {
  struct Case {
    int32_t flags;
    bool start_control;
    Role role;
    bool forbidden;
    bool enabled;
  } cases[] = {
      {2, true, ROLE_SUPPORT, false, false},  {6, true, ROLE_SUPPORT, true, false},
      {0, true, ROLE_CUSTOMER, false, true},  {1, true, ROLE_CUSTOMER, false, true},
      {3, true, ROLE_CUSTOMER, false, true},  {4, true, ROLE_CUSTOMER, true, false},
      {0, false, ROLE_CUSTOMER, false, false},
  };
  for (const Case& c : cases) {
    RunState run;
    EXPECT_EQ(run.ApplyJoinFlags(c.flags, c.start_control), c.role) << c.flags;
    EXPECT_EQ(run.gControlForbidden.load(), c.forbidden) << c.flags;
    EXPECT_EQ(run.gControlEnabled.load(), c.enabled) << c.flags;
  }
}

TEST(RunState, NextRoleByOutcome) {
  RunState run;
  Role next = ROLE_CUSTOMER;
  EXPECT_TRUE(run.NextRole(ROLE_CUSTOMER, ROLE_END_SWITCH, next));
  EXPECT_EQ(next, ROLE_SUPPORT);
  run.gRestartSameRole = true;
  EXPECT_TRUE(run.NextRole(ROLE_CUSTOMER, ROLE_END_SWITCH, next));
  EXPECT_EQ(next, ROLE_CUSTOMER);
  EXPECT_FALSE(run.gRestartSameRole);
  EXPECT_FALSE(run.NextRole(ROLE_SUPPORT, ROLE_END_QUIT, next));
  for (int32_t other : {0, 3, -1}) {
    run.gRestartSameRole = true;
    EXPECT_TRUE(run.NextRole(ROLE_SUPPORT, other, next));
    EXPECT_EQ(next, ROLE_SUPPORT);
    EXPECT_TRUE(run.gRestartSameRole) << "only a switch uses the restart flag";
  }
}

TEST(RunState, ControlCanBeToggledUnlessForbiddenAndDisabledOnceByTheCommandLine) {
  RunState run;
  run.gControlEnabled = true;
  EXPECT_TRUE(run.ToggleControl());
  EXPECT_FALSE(run.gControlEnabled);
  EXPECT_TRUE(run.ToggleControl());
  EXPECT_TRUE(run.gControlEnabled);

  run.gDisableControl = true;
  EXPECT_TRUE(run.ConsumeDisableControl());
  EXPECT_FALSE(run.gControlEnabled);
  EXPECT_FALSE(run.ConsumeDisableControl()) << "only the first event";

  RunState forbidden;
  forbidden.ApplyJoinFlags(JOIN_FLAG_CONTROL_FORBIDDEN, true);
  EXPECT_FALSE(forbidden.ToggleControl());
  EXPECT_FALSE(forbidden.gControlEnabled);
}

// The support side's swap handshake: a request from the customer that crosses the support
// side's own swap must not stand in for the customer's ready.
TEST(RunState, SwapHandshakeKeepsItsOwnMeaningOfTheSwitchFlag) {
  RunState support;
  support.RequestSwitch();
  EXPECT_TRUE(support.RoleShouldEnd());
  support.BeginSwapHandshake();
  EXPECT_FALSE(support.gSwitchRequested);
  EXPECT_TRUE(support.gSwitchInProgress);
  support.PeerAskedSwap();  // crossed our begin
  EXPECT_FALSE(support.gSwitchRequested);
  support.PeerAskedRestart();  // noted for the next role, the handshake goes on
  EXPECT_TRUE(support.gRestartSameRole);
  EXPECT_FALSE(support.gSwitchRequested);
  support.CommitSwap();  // the customer's ready
  EXPECT_TRUE(support.gSwitchRequested);
  EXPECT_TRUE(support.gLeaveRole);
  EXPECT_EQ(support.OutcomeOfEndedRole(), ROLE_END_SWITCH);
  support.FinishRole();
  EXPECT_FALSE(support.gSwitchRequested || support.gSwitchInProgress || support.gLeaveRole);

  RunState idle;
  idle.gRestartSameRole = true;
  idle.PeerAskedSwap();  // outside a handshake: a swap, not a restart
  EXPECT_TRUE(idle.gSwitchRequested);
  EXPECT_FALSE(idle.gRestartSameRole);
}

TEST(RunState, PeerEndingTheSessionOverridesASwap) {
  RunState run;
  run.PeerBeganSwap();
  run.PeerEnded();
  EXPECT_FALSE(run.gSwitchRequested);
  EXPECT_TRUE(run.gLeaveRole);
  EXPECT_TRUE(run.gPeerEnded);
  EXPECT_EQ(run.OutcomeOfEndedRole(), ROLE_END_QUIT);
}

TEST(RunState, TheTransportEndingUnaskedEndsTheSessionOnce) {
  RunState run;
  run.TransportEnded();
  EXPECT_TRUE(run.gTransportAborted);
  EXPECT_TRUE(run.SessionGone());

  RunState closing;  // a stop we asked for is no failure
  closing.gShuttingDown = true;
  closing.TransportEnded();
  EXPECT_FALSE(closing.gTransportAborted);
}

}  // namespace
}  // namespace qs
