#include "core/app/role_loop.h"

namespace qs {

constexpr int32_t JOIN_FLAG_CONTROL_FORBIDDEN = 4;
constexpr int32_t JOIN_FLAGS_SUPPORT = 2;

Role FirstRoleAfterJoin(int32_t join_flags, bool start_control, RunState& run) {
  if ((join_flags & JOIN_FLAG_CONTROL_FORBIDDEN) != 0) {
    run.gControlForbidden = true;
    join_flags &= ~JOIN_FLAG_CONTROL_FORBIDDEN;
  }
  Role first = ROLE_CUSTOMER;
  if (join_flags == JOIN_FLAGS_SUPPORT) {
    first = ROLE_SUPPORT;
  } else {
    run.gControlEnabled = true;
  }
  if (run.gControlForbidden || !start_control) run.gControlEnabled = false;
  return first;
}

bool NextRole(Role current, int32_t outcome, RunState& run, Role& next) {
  switch (outcome) {
    case ROLE_END_QUIT:
      return false;
    case ROLE_END_SWITCH:
      if (run.gRestartSameRole.exchange(false)) {
        next = current;
      } else {
        next = current == ROLE_CUSTOMER ? ROLE_SUPPORT : ROLE_CUSTOMER;
      }
      return true;
    default:
      next = current;
      return true;
  }
}

RoleLoop::RoleLoop(RunState& run, RoleRunner& runner, RoleRecording* recording,
                   bool record_requested)
    : run_(run), runner_(runner), recording_(recording), record_requested_(record_requested) {}

int32_t RoleLoop::RunSupport() {
  run_.gRole = ROLE_SUPPORT;
  if (!run_.gPlaybackMode && record_requested_ && recording_ != nullptr) {
    run_.gRecordingActive = recording_->StartRecording();
  }
  const int32_t outcome = runner_.RunSupportRole();
  if (run_.gRecordingActive && recording_ != nullptr) {
    recording_->StopRecording();
    run_.gRecordingActive = false;
  }
  return outcome;
}

int RoleLoop::Run(Role first) {
  Role role = first;
  int runs = 0;
  for (;;) {
    int32_t outcome;
    if (role == ROLE_CUSTOMER) {
      run_.gRole = ROLE_CUSTOMER;
      outcome = runner_.RunCustomerRole();
    } else {
      outcome = RunSupport();
    }
    ++runs;
    if (!NextRole(role, outcome, run_, role)) return runs;
  }
}

}  // namespace qs
