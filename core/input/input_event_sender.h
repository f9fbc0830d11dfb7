// InputEventSender: the support side's sending of its user's input to the customer
// (MSG_INPUT_EVENT). Nothing is sent during a playback or while the send window is more than
// 80 percent full; a paced event (a pointer move) first waits for the queue's estimated send
// time, so the pointer lags no further than the queue.
// Threading: called on the support role's window thread. The run state, sender and the
// functions' targets must outlive it.
#pragma once

#include <functional>

#include "core/base/run_state.h"
#include "core/input/input_event.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"

namespace qs {

// Send window fills (percent) above which events are dropped rather than queued.
constexpr int INPUT_DROP_FILL = 80;
constexpr int MOVE_DROP_FILL = 20;

class InputEventSender {
 public:
  // `window_fill` gives the packet layer's send window fill in percent; `throttle` waits for
  // the estimated send time of its queue.
  InputEventSender(RunState& run, PeerMessageSender& sender, std::function<int()> window_fill,
                   std::function<void()> throttle)
      : run_(run), sender_(sender), window_fill_(std::move(window_fill)),
        throttle_(std::move(throttle)) {}

  // True when the event went out.
  bool Send(const InputEvent& event, bool pace) {
    if (run_.gPlaybackMode || window_fill_() > INPUT_DROP_FILL) return false;
    if (pace) throttle_();
    Bytes& message = ScratchMessageBuffer();
    BuildInputEvent(message, SerializeInputEvent(event));
    return sender_.SendToCustomer(message);
  }
  // A pointer move: sent only while the window is at most 20 percent full, paced.
  bool SendMove(int x, int y) {
    if (run_.gPlaybackMode || window_fill_() > MOVE_DROP_FILL) return false;
    return Send(InputEvent::Mouse(x, y, MOUSE_ABSOLUTE | MOUSE_MOVE), true);
  }

 private:
  RunState& run_;
  PeerMessageSender& sender_;
  const std::function<int()> window_fill_;
  const std::function<void()> throttle_;
};

}  // namespace qs
