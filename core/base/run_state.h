// The run loop's process-wide flags and hand-over events, gathered in one object that the run
// loop creates and passes down (tests create one per simulated client).
// Every flag is a lock-free word written whole; the combinations that change several flags at
// once (a swap committed, a role's end, the peer ending the session) are the named operations
// below, so each combination is written in one place. Readers poll the flags directly.
// Thread-safety: any thread may read and write; the events are thread-safe. The object must
// outlive every thread that holds a reference to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/base/event.h"

namespace qs {

enum Role : int32_t { ROLE_CUSTOMER = 1, ROLE_SUPPORT = 2 };

// Result of a role function. Any other value makes the run loop run the same role again.
enum RoleOutcome : int32_t { ROLE_END_SWITCH = 1, ROLE_END_QUIT = 2 };

// Bit 4 of the relay's join flags forbids remote control; the remaining value 2 makes this
// client the support side.
constexpr int32_t JOIN_FLAG_CONTROL_FORBIDDEN = 4;
constexpr int32_t JOIN_FLAGS_SUPPORT = 2;

struct RunState {
  std::atomic<int32_t> gRole{0};
  std::atomic<int32_t> gJoinFlags{0};

  std::atomic<bool> gControlForbidden{false};
  std::atomic<bool> gControlEnabled{false};
  std::atomic<bool> gDisableControl{false};  // "/disablecontrol": the first input event clears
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
  // Support role: the peer's screen format arrived.
  Event FormatReceivedEvent;
  // Support role: the viewer has painted; a state for the rest of the role run (reset at its
  // start), so every screen format of the run finds it.
  Event ViewerReadyEvent{Event::Reset::kManual};

  // ---- The session ----

  // Called by any thread when the session is over. Neither argument is shown or stored.
  void EndSession(int /*code*/, std::string_view /*reason*/) {
    gLeaveRole = true;
    gShuttingDown = true;
  }
  // The packet stream gave up (receive time-out); senders stop waiting.
  void AbortTransport() { gTransportAborted = true; }
  // The transport itself ended unasked (the tunnel's threads): the session cannot go on.
  void TransportEnded() {
    if (gShuttingDown) return;
    gTransportAborted = true;
    gShuttingDown = true;
  }
  // True once waits without a time limit should give up: the session is over or the packet
  // stream gave up.
  bool SessionGone() const { return gShuttingDown || gTransportAborted; }

  // ---- Control of this machine (customer side) ----

  // Applies the relay's join flags: bit 4 forbids control and is removed; a remaining value
  // of 2 starts in the support role, anything else in the customer role with control enabled.
  // Control stays off when it is forbidden or `start_control` is false. Returns the first role.
  Role ApplyJoinFlags(int32_t join_flags, bool start_control) {
    if ((join_flags & JOIN_FLAG_CONTROL_FORBIDDEN) != 0) {
      gControlForbidden = true;
      join_flags &= ~JOIN_FLAG_CONTROL_FORBIDDEN;
    }
    Role first = ROLE_CUSTOMER;
    if (join_flags == JOIN_FLAGS_SUPPORT) {
      first = ROLE_SUPPORT;
    } else {
      gControlEnabled = true;
    }
    if (gControlForbidden || !start_control) gControlEnabled = false;
    return first;
  }
  // The lock key or the Lock/Unlock button: inverts gControlEnabled unless control is
  // forbidden. Returns whether the state changed.
  bool ToggleControl() {
    if (gControlForbidden) return false;
    gControlEnabled = !gControlEnabled;
    return true;
  }
  // "/disablecontrol": the first input event switches control off instead of being injected.
  // Returns true when this call did it.
  bool ConsumeDisableControl() {
    if (!gDisableControl.exchange(false)) return false;
    gControlEnabled = false;
    return true;
  }

  // ---- Role changes ----

  // The running role must end now (its window closed, the user quit).
  void LeaveRole() { gLeaveRole = true; }
  // The support user switches the view: the support role ends and starts the handshake.
  void RequestSwitch() { gSwitchRequested = true; }
  // The customer user asks to switch the view; the capture loop sends the request.
  void RequestSwitchView() { gSwitchViewRequested = true; }
  // Takes the customer user's request (true once per request).
  bool TakeSwitchViewRequest() { return gSwitchViewRequested.exchange(false); }
  // The customer's screen changed size: both sides restart their roles.
  void RequestRestartSameRole() { gRestartSameRole = true; }
  // True while the running role must end.
  bool RoleShouldEnd() const { return gLeaveRole || gSwitchRequested; }

  // Support role, end of its loop with a switch requested: the handshake begins, and
  // gSwitchRequested now waits for the customer's ready.
  void BeginSwapHandshake() {
    gSwitchInProgress = true;
    gSwitchRequested = false;
  }
  // Customer: the support side began a swap handshake.
  void PeerBeganSwap() {
    gSwitchRequested = true;
    gSwitchInProgress = true;
  }
  // Both sides: the swap is agreed (the customer's ready, the support side's commit); the
  // role ends with ROLE_END_SWITCH.
  void CommitSwap() {
    gSwitchRequested = true;
    gLeaveRole = true;
  }
  // Support: the customer asks for a swap. Ignored while a handshake runs, which already
  // serves it: the request must not stand in for the customer's ready.
  void PeerAskedSwap() {
    if (gSwitchInProgress) return;
    gSwitchRequested = true;
    gRestartSameRole = false;
  }
  // Support: the customer's screen changed; both roles restart. During a handshake only the
  // restart is noted.
  void PeerAskedRestart() {
    gRestartSameRole = true;
    if (!gSwitchInProgress) gSwitchRequested = true;
  }
  // The peer ended its role for good (the customer's end, the support side's close): no swap,
  // this role ends, and this side sends no end message of its own.
  void PeerEnded() {
    gSwitchRequested = false;
    gLeaveRole = true;
    gPeerEnded = true;
  }
  // The running role is over and its threads have stopped: the flags that ended it are
  // cleared for the next role.
  void FinishRole() {
    gLeaveRole = false;
    gSwitchRequested = false;
    gSwitchInProgress = false;
    gHalted = false;
  }
  // The outcome of a role whose loop ended: a switch when one was requested.
  RoleOutcome OutcomeOfEndedRole() const {
    return gSwitchRequested ? ROLE_END_SWITCH : ROLE_END_QUIT;
  }
  // The role after `current` ended with `outcome`: ROLE_END_SWITCH runs the other role, or the
  // same one when a restart was requested (the request is taken); ROLE_END_QUIT ends the loop
  // (false); any other outcome runs the same role again.
  bool NextRole(Role current, int32_t outcome, Role& next) {
    switch (outcome) {
      case ROLE_END_QUIT:
        return false;
      case ROLE_END_SWITCH:
        next = gRestartSameRole.exchange(false)
                   ? current
                   : (current == ROLE_CUSTOMER ? ROLE_SUPPORT : ROLE_CUSTOMER);
        return true;
      default:
        next = current;
        return true;
    }
  }
};

}  // namespace qs
