// The run loop's process-wide flags and hand-over events, gathered in one object that the run
// loop creates and passes down (tests create one per simulated client).
// Thread-safety: every flag is an atomic word written whole and polled without a lock; the
// events are thread-safe. The object must outlive every thread that holds a reference to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/base/event.h"

namespace qs {

enum Role : int32_t { ROLE_CUSTOMER = 1, ROLE_SUPPORT = 2 };

// Result of a role function. Any other value makes the run loop run the same role again.
enum RoleOutcome : int32_t { ROLE_END_SWITCH = 1, ROLE_END_QUIT = 2 };

struct RunState {
  std::atomic<int32_t> gRole{0};
  std::atomic<int32_t> gJoinFlags{0};

  std::atomic<bool> gControlForbidden{false};
  std::atomic<bool> gControlEnabled{false};
  std::atomic<bool> gLeaveRole{false};
  std::atomic<bool> gSwitchRequested{false};
  std::atomic<bool> gSwitchInProgress{false};
  std::atomic<bool> gRestartSameRole{false};
  std::atomic<bool> gShuttingDown{false};
  std::atomic<bool> gTransportAborted{false};
  std::atomic<bool> gPeerEnded{false};
  std::atomic<bool> gPlaybackMode{false};
  std::atomic<bool> gRecordingActive{false};
  std::atomic<bool> gUserCancelled{false};
  std::atomic<bool> gJoinFailed{false};

  // Session flags of the peer conversation.
  std::atomic<bool> gSwitchViewRequested{false};
  std::atomic<bool> gHalted{false};
  std::atomic<bool> gPeerSecretDone{false};  // set once per process, never cleared
  std::atomic<bool> gHiColor{false};
  std::atomic<bool> gWindowsOnly{false};
  std::atomic<bool> gQuickActive{false};

  // Auto-reset hand-overs from the receive side to the role threads.
  Event gPeerStartEvent;
  Event gPeerKeyEvent;
  // Support role: the peer's screen format arrived / the viewer painted for the first time.
  Event FormatReceivedEvent;
  Event ViewerReadyEvent;

  // Called by any thread when the session is over. Neither argument is shown or stored.
  void EndSession(int /*code*/, std::string_view /*reason*/) {
    gLeaveRole = true;
    gShuttingDown = true;
  }

  // True once waits without a time limit should give up: the session is over or the packet
  // stream gave up.
  bool SessionGone() const { return gShuttingDown || gTransportAborted; }
};

}  // namespace qs
