// The role loop: after the session is joined (or a playback started) the program alternates
// between the customer role (the local screen is shared) and the support role (the peer's
// screen is shown) until a role ends the session. A role ending with ROLE_END_SWITCH hands over
// to the other role, or runs the same role again when gRestartSameRole is set (clearing it);
// ROLE_END_QUIT leaves the loop; any other outcome runs the same role again. A support role of a
// live session is recorded when recording was requested.
// Threading: Run runs on the main thread, which runs the roles; the flags it reads and writes
// are the run state's atomics. The runner, recorder and run state must outlive the loop.
#pragma once

#include <cstdint>

#include "core/app/run_state.h"

namespace qs {

// The two role functions, as the platform implements them (windows, message loops).
class RoleRunner {
 public:
  virtual ~RoleRunner() = default;
  virtual int32_t RunCustomerRole() = 0;
  virtual int32_t RunSupportRole() = 0;
};

// Recording of support role runs (StartRecording / StopRecording).
class RoleRecording {
 public:
  virtual ~RoleRecording() = default;
  virtual bool StartRecording() = 0;
  virtual void StopRecording() = 0;
};

// The first role from the relay's join flags: bit 4 (value 4) forbids remote control and is
// removed; a remaining value of 2 starts in the support role, anything else in the customer
// role with remote control enabled. Control stays off when it is forbidden or the settings do
// not start with it (`start_control` false). Sets gControlForbidden and gControlEnabled.
Role FirstRoleAfterJoin(int32_t join_flags, bool start_control, RunState& run);

// The role after `current` ended with `outcome`; clears gRestartSameRole when it is used.
// Nothing when the loop ends.
bool NextRole(Role current, int32_t outcome, RunState& run, Role& next);

class RoleLoop {
 public:
  // `recording` may be null (nothing is recorded); `record_requested` is "/record".
  RoleLoop(RunState& run, RoleRunner& runner, RoleRecording* recording, bool record_requested);

  // Runs roles from `first` until one quits. Returns the number of role runs.
  int Run(Role first);

 private:
  int32_t RunSupport();

  RunState& run_;
  RoleRunner& runner_;
  RoleRecording* recording_;
  const bool record_requested_;
};

}  // namespace qs
