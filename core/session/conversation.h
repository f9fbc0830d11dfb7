// The role side of the peer conversation: the steps the customer's capture loop and the support
// role take to start a session, exchange the peer key, swap or restart roles, halt and resume,
// and end the session. The receive side of each step is PeerDispatcher.
// Thread-safety: each method runs on the thread of the role step that calls it (the capture
// thread or the main thread) and talks to the receive side only through the run state's
// atomic flags and events. Lifetime: everything passed in must outlive the conversation.
#pragma once

#include <chrono>
#include <functional>

#include "core/base/run_state.h"
#include "core/base/thread_affinity.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"

namespace qs {

class KeyExchange;

struct ConversationTimings {
  std::chrono::milliseconds halt_keepalive{500};    // QuickKeepAlive while halted
  std::chrono::milliseconds resume_delay{1500};     // before MSG_SESSION_RESUMED
  std::chrono::milliseconds support_swap_poll{100};  // support waits for MSG_SWAP_READY
  std::chrono::milliseconds customer_swap_poll{10};  // customer waits for MSG_SWAP_COMMIT
  std::chrono::milliseconds wait_slice{100};         // between checks of the session's end
};

class PeerConversation {
 public:
  // `flush_send_window` empties the packet layer's send window (false after its time-out).
  PeerConversation(RunState& run, PeerMessageSender& sender, KeyExchange& keys,
                   std::function<bool()> flush_send_window, ConversationTimings timings = {});

  // ---- Support role ----
  // Sends MSG_SUPPORT_READY and waits for the peer's screen format. False when the role or the
  // session ended first.
  bool StartSupportSession();
  // The end of the support role's loop. With gSwitchRequested: the swap handshake (begin, wait
  // for the customer's ready, commit) and ROLE_END_SWITCH. Otherwise: the session ends,
  // MSG_SESSION_CLOSE unless the customer ended first, and ROLE_END_QUIT.
  RoleOutcome EndSupportRole();

  // ---- Customer role (capture thread) ----
  // Waits for the support side's MSG_SUPPORT_READY. False when the role or the session ended.
  bool AwaitPeerStart();
  // Sends the screen format; the first one of the process carries a key offer and waits for
  // the answer, after which gPeerSecretDone is set. False when sending failed or the session
  // ended before the answer.
  bool AnnounceScreenFormat(ScreenFormat format);
  // True when the capture loop must stop.
  bool CaptureShouldEnd() const { return run_.RoleShouldEnd(); }
  // While gHalted: MSG_SESSION_HALTED, QuickKeepAlive at its interval until the halt is
  // released or the role ends, then the pause and MSG_SESSION_RESUMED.
  void RunHalt();
  // MSG_RESTART_REQUEST once per role run while gRestartSameRole is set.
  void SendRestartRequestOnce(bool& restart_sent);
  // MSG_SWAP_REQUEST when the customer's user asked for a swap.
  void SendSwapRequestIfAsked();
  // After the capture loop: MSG_SWAP_READY and the wait for the commit when a swap runs, else
  // MSG_CUSTOMER_END unless the support side ended first; then the flush, and gLeaveRole.
  void FinishCapture();

 private:
  bool WaitUnlessLeaving(Event& event);
  bool Flush();

  RunState& run_;
  PeerMessageSender& sender_;
  KeyExchange& keys_;
  std::function<bool()> flush_send_window_;
  ConversationTimings timings_;
  ThreadAffinity main_thread_;  // the support role's steps
};

}  // namespace qs
