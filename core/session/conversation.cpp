/*
 * Sends the session's role steps and waits for the receive side's answers, by polling run-state
 * flags or waiting on its events. The waits give up when the role or the session ends. Flush
 * pushes out what was sent before a step that changes roles. The support steps assert that they
 * run on the thread recorded in main_thread_.
 */
#include "core/session/conversation.h"

#include <thread>
#include <utility>

#include "core/codec/key_exchange.h"

namespace qs {

PeerConversation::PeerConversation(RunState& run, PeerMessageSender& sender, KeyExchange& keys,
                                   std::function<bool()> flush_send_window,
                                   ConversationTimings timings)
    : run_(run),
      sender_(sender),
      keys_(keys),
      flush_send_window_(std::move(flush_send_window)),
      timings_(timings) {}

// Without a flush callback there is nothing to empty, so the flush counts as done.
bool PeerConversation::Flush() { return flush_send_window_ ? flush_send_window_() : true; }

bool PeerConversation::WaitUnlessLeaving(Event& event) {
  // Waiting in slices of wait_slice means a role end or a lost session is noticed within one
  // slice.
  while (!event.WaitFor(timings_.wait_slice)) {
    if (run_.gLeaveRole || run_.SessionGone()) return false;
  }
  return true;
}

bool PeerConversation::StartSupportSession() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  sender_.SendBare(MSG_SUPPORT_READY);
  return WaitUnlessLeaving(run_.FormatReceivedEvent);
}

RoleOutcome PeerConversation::EndSupportRole() {
  QS_ASSERT_OWNER_THREAD(main_thread_);
  if (run_.gSwitchRequested) {
    run_.BeginSwapHandshake();
    sender_.SendBare(MSG_SWAP_BEGIN);
    Flush();
    // The customer's MSG_SWAP_READY sets gSwitchRequested again. If the customer ends the
    // session instead, or the link dies, no answer will come.
    while (!run_.gSwitchRequested) {
      // gShuttingDown is set before giving up, so a swap that never completes ends as a quit.
      if (run_.gPeerEnded || run_.SessionGone()) {
        run_.gShuttingDown = true;
        return ROLE_END_QUIT;
      }
      std::this_thread::sleep_for(timings_.support_swap_poll);
    }
    sender_.SendBare(MSG_SWAP_COMMIT);
    Flush();
    return ROLE_END_SWITCH;
  }
  run_.gShuttingDown = true;
  // A customer that already ended gets no close message, but the flush still runs.
  if (!run_.gPeerEnded) sender_.SendBare(MSG_SESSION_CLOSE);
  Flush();
  return ROLE_END_QUIT;
}

bool PeerConversation::AwaitPeerStart() { return WaitUnlessLeaving(run_.gPeerStartEvent); }

bool PeerConversation::AnnounceScreenFormat(ScreenFormat format) {
  // Only formats sent before gPeerSecretDone carry a key offer; later ones send zeroed offer bytes
  // with length 0.
  const bool offer = !run_.gPeerSecretDone;
  if (offer) {
    format.SetKeyOffer(keys_.MakePeerKeyOffer().Serialize());
  } else {
    format.KeyOffer.fill(0);
    format.KeyOfferLength = 0;
  }
  Bytes& scratch = ScratchMessageBuffer();
  BuildScreenFormat(scratch, format);
  if (!sender_.SendToPeer(scratch)) return false;
  if (!offer) return true;
  if (!WaitUnlessLeaving(run_.gPeerKeyEvent)) return false;
  run_.gPeerSecretDone = true;
  return true;
}

void PeerConversation::RunHalt() {
  if (!run_.gHalted) return;
  sender_.SendReserved(MSG_SESSION_HALTED);
  for (;;) {
    std::this_thread::sleep_for(timings_.halt_keepalive);
    // The flags are checked after each sleep, so a halt lasts at least one halt_keepalive interval
    // and no keepalive goes out after the release.
    if (!run_.gHalted || CaptureShouldEnd()) break;
    sender_.SendBare(MSG_QUICK_KEEPALIVE);
  }
  std::this_thread::sleep_for(timings_.resume_delay);
  sender_.SendReserved(MSG_SESSION_RESUMED);
}

void PeerConversation::SendRestartRequestOnce(bool& restart_sent) {
  if (!run_.gRestartSameRole || restart_sent) return;
  sender_.SendReserved(MSG_RESTART_REQUEST);
  restart_sent = true;
}

void PeerConversation::SendSwapRequestIfAsked() {
  if (!run_.gSwitchViewRequested) return;
  sender_.SendBare(MSG_SWAP_REQUEST);
  run_.TakeSwitchViewRequest();
}

void PeerConversation::FinishCapture() {
  if (run_.gSwitchRequested) {
    sender_.SendReserved(MSG_SWAP_READY);
    while (!run_.gLeaveRole && !run_.SessionGone()) {
      std::this_thread::sleep_for(timings_.customer_swap_poll);
    }
  } else if (!run_.gPeerEnded) {
    sender_.SendReserved(MSG_CUSTOMER_END);
  }
  // Flushing before LeaveRole gets the last message out of the send window before the role is
  // left.
  Flush();
  run_.LeaveRole();
}

}  // namespace qs
