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

#include "core/base/run_state.h"
#include "core/base/thread_affinity.h"

namespace qs {

// The two role functions (the client assembly runs them with the platform's windows).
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
  ThreadAffinity main_thread_;
};

}  // namespace qs
