// The receive side of the peer conversation: routes every message the packet layer delivers to
// the channel's handler and acts on peer messages by the running role.
// Thread-safety: OnPeerData and the dispatchers run on the packet layer's receive thread (the
// support dispatcher also on the playback thread), one message at a time; they touch only the
// run state's atomic flags and events, the ports, and the key exchange in the order the
// conversation gives. Lifetime: everything passed in must outlive the dispatcher.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/base/run_state.h"
#include "core/session/dispatch_ports.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"

namespace qs {

class KeyExchange;

constexpr int FILE_TRANSFER_CHANNEL = 5;
// Unknown message types logged per dispatcher before it stops logging them, so that a hostile
// peer cannot flood the log.
constexpr uint32_t DISPATCH_LOG_LIMIT = 100;
constexpr int SETTINGS_CHANNEL = 6;

struct DispatchTimings {
  // Pause between the viewer's first paint and sending the view rectangle.
  std::chrono::milliseconds view_rect_delay{500};
  // Least time between two data-arrived notifications.
  std::chrono::milliseconds data_arrived_interval{200};
  // Slice of the waits that have no time limit, between checks of the session's end.
  std::chrono::milliseconds wait_slice{100};
};

class PeerDispatcher {
 public:
  PeerDispatcher(RunState& run, PeerMessageSender& sender, KeyExchange& keys, DispatchPorts ports,
                 DispatchTimings timings = {});

  // The packet layer's receive callback: (channel, message bytes, length) per message, and
  // (0, nullptr, 0) at the start of every feed.
  void OnPeerData(int channel, const void* data, size_t length);

  // Act on one message (from its Type field on) received by the customer / the support side.
  void DispatchAtCustomer(const PeerMessageView& message);
  void DispatchAtSupport(const PeerMessageView& message);

 private:
  // Logs and refuses a message shorter than its type needs at `receiver`.
  bool LongEnough(const PeerMessageView& message, Role receiver) const;
  void OnScreenFormat(const PeerMessageView& message);
  void AnswerKeyOffer(const ScreenFormat& format);
  void OnQuickMessage(const PeerMessageView& message);
  void NotifyDataArrived();
  void LogUnknownType(int32_t type);
  // Waits for `event`; false when the role or the session ended first.
  bool WaitUnlessLeaving(Event& event);

  RunState& run_;
  PeerMessageSender& sender_;
  KeyExchange& keys_;
  DispatchPorts ports_;
  DispatchTimings timings_;
  std::atomic<int64_t> last_data_notice_ms_{INT64_MIN / 2};
  std::atomic<uint32_t> unknown_types_{0};
};

}  // namespace qs
