// The role loop with scripted role functions: swaps, restarts, and the recording of support
// role runs.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/app/role_loop.h"

namespace qs {
namespace {

// Plays back a list of outcomes and logs every call.
class ScriptedRoles : public RoleRunner, public RoleRecording {
 public:
  // The scripted roles share the RunState, so Next can see gRecordingActive and set
  // gRestartSameRole as a role run would.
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
    // A "*" marks a role that ran while a recording was active. Each call consumes one scripted
    // step.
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
  // Trace: the customer switches to support; support switches but asks to restart the same role;
  // then ends with 0; then switches back to the customer, who quits. Every support run is wrapped
  // in start- and stop-recording, and Run returns 5, the number of steps played.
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
  // In playback no recording is even tried. Otherwise the start is tried, fails, and support runs
  // without "*" and without a stop.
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
