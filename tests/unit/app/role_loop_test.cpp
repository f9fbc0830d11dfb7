// The role loop's choice of roles, with scripted role functions.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/app/role_loop.h"

namespace qs {
namespace {

TEST(RoleLoop, FirstRoleFromJoinFlags) {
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
    EXPECT_EQ(FirstRoleAfterJoin(c.flags, c.start_control, run), c.role) << c.flags;
    EXPECT_EQ(run.gControlForbidden.load(), c.forbidden) << c.flags;
    EXPECT_EQ(run.gControlEnabled.load(), c.enabled) << c.flags;
  }
}

TEST(RoleLoop, NextRoleByOutcome) {
  RunState run;
  Role next = ROLE_CUSTOMER;
  EXPECT_TRUE(NextRole(ROLE_CUSTOMER, ROLE_END_SWITCH, run, next));
  EXPECT_EQ(next, ROLE_SUPPORT);
  run.gRestartSameRole = true;
  EXPECT_TRUE(NextRole(ROLE_CUSTOMER, ROLE_END_SWITCH, run, next));
  EXPECT_EQ(next, ROLE_CUSTOMER);
  EXPECT_FALSE(run.gRestartSameRole);
  EXPECT_FALSE(NextRole(ROLE_SUPPORT, ROLE_END_QUIT, run, next));
  for (int32_t other : {0, 3, -1}) {
    run.gRestartSameRole = true;
    EXPECT_TRUE(NextRole(ROLE_SUPPORT, other, run, next));
    EXPECT_EQ(next, ROLE_SUPPORT);
    EXPECT_TRUE(run.gRestartSameRole) << "only a switch uses the restart flag";
  }
}

// Plays back a list of outcomes and logs every call.
class ScriptedRoles : public RoleRunner, public RoleRecording {
 public:
  explicit ScriptedRoles(RunState& run) : run_(run) {}
  int32_t RunCustomerRole() override { return Next("customer"); }
  int32_t RunSupportRole() override { return Next("support"); }
  bool StartRecording() override {
    log.push_back("start-recording");
    return recording_works;
  }
  void StopRecording() override { log.push_back("stop-recording"); }

  struct Step {
    int32_t outcome;
    bool restart_same_role = false;
  };
  std::deque<Step> steps;
  std::vector<std::string> log;
  bool recording_works = true;

 private:
  int32_t Next(const std::string& role) {
    log.push_back(role + (run_.gRecordingActive ? "*" : ""));
    const Step step = steps.front();
    steps.pop_front();
    if (step.restart_same_role) run_.gRestartSameRole = true;
    return step.outcome;
  }
  RunState& run_;
};

TEST(RoleLoop, SwapsRestartsAndRecordsSupportRuns) {
  RunState run;
  ScriptedRoles roles(run);
  roles.steps = {{ROLE_END_SWITCH}, {ROLE_END_SWITCH, true}, {0}, {ROLE_END_SWITCH},
                 {ROLE_END_QUIT}};
  RoleLoop loop(run, roles, &roles, true);
  EXPECT_EQ(loop.Run(ROLE_CUSTOMER), 5);
  EXPECT_EQ(roles.log, (std::vector<std::string>{
                           "customer", "start-recording", "support*", "stop-recording",
                           "start-recording", "support*", "stop-recording", "start-recording",
                           "support*", "stop-recording", "customer"}));
  EXPECT_EQ(run.gRole, ROLE_CUSTOMER);
  EXPECT_FALSE(run.gRecordingActive);
}

TEST(RoleLoop, NoRecordingDuringPlaybackOrWhenItCannotStart) {
  for (const bool playback : {true, false}) {
    RunState run;
    run.gPlaybackMode = playback;
    ScriptedRoles roles(run);
    roles.recording_works = false;
    roles.steps = {{ROLE_END_QUIT}};
    RoleLoop(run, roles, &roles, true).Run(ROLE_SUPPORT);
    const std::vector<std::string> expected =
        playback ? std::vector<std::string>{"support"}
                 : std::vector<std::string>{"start-recording", "support"};
    EXPECT_EQ(roles.log, expected);
  }
}

}  // namespace
}  // namespace qs
