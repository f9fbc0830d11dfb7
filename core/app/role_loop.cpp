/*
 * Alternates the customer and support roles on the main thread: each pass sets gRole, runs the
 * runner's role function and hands the outcome to RunState::NextRole, which picks the next role or
 * ends the loop.
 */
#include "core/app/role_loop.h"

namespace qs {

RoleLoop::RoleLoop(RunState& run, RoleRunner& runner, RoleRecording* recording,
                   bool record_requested)
    : run_(run), runner_(runner), recording_(recording), record_requested_(record_requested) {}

int32_t RoleLoop::RunSupport() {
  run_.gRole = ROLE_SUPPORT;
  if (!run_.gPlaybackMode && record_requested_ && recording_ != nullptr) {
    run_.gRecordingActive = recording_->StartRecording();
  }
  const int32_t outcome = runner_.RunSupportRole();
  // Keyed on gRecordingActive, so a recording whose start returned false is never stopped.
  if (run_.gRecordingActive && recording_ != nullptr) {
    recording_->StopRecording();
    run_.gRecordingActive = false;
  }
  return outcome;
}

int RoleLoop::Run(Role first) {
  QS_ASSERT_OWNER_THREAD(main_thread_);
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
    if (!run_.NextRole(role, outcome, role)) return runs;
  }
}

}  // namespace qs
