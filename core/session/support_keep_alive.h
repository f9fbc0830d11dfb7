// SupportKeepAlive: the support side tells the customer it is still there every five seconds
// (MSG_SUPPORT_ALIVE), so that a session whose screen does not change keeps traffic in both
// directions (the customer's acknowledgements answer it) and neither receive watchdog ends it.
// Nothing is sent during a playback or a quick transfer, or while the send window is more than
// 80 percent full (it is not queued: the next tick tries again).
// Threading: Tick runs on the support role's thread (its loop or its window's timer). The run
// state, sender and window-fill function must outlive it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "core/base/run_state.h"
#include "core/session/peer_message.h"
#include "core/session/peer_message_sender.h"

namespace qs {

constexpr std::chrono::milliseconds SUPPORT_ALIVE_INTERVAL{5000};
constexpr int SUPPORT_ALIVE_MAX_FILL = 80;

class SupportKeepAlive {
 public:
  using Clock = std::chrono::steady_clock;

  SupportKeepAlive(RunState& run, PeerMessageSender& sender, std::function<int()> window_fill,
                   std::chrono::milliseconds interval = SUPPORT_ALIVE_INTERVAL)
      : run_(run), sender_(sender), window_fill_(std::move(window_fill)), interval_(interval) {}

  // Sends MSG_SUPPORT_ALIVE when an interval passed since the last tick that was due (the first
  // tick starts the count). True when a message went out.
  bool Tick(Clock::time_point now) {
    if (!due_) due_ = now + interval_;
    if (now < *due_) return false;
    due_ = now + interval_;
    if (run_.gPlaybackMode || run_.gQuickActive || window_fill_() > SUPPORT_ALIVE_MAX_FILL) {
      return false;
    }
    return sender_.SendBare(MSG_SUPPORT_ALIVE);
  }

 private:
  RunState& run_;
  PeerMessageSender& sender_;
  const std::function<int()> window_fill_;
  const std::chrono::milliseconds interval_;
  std::optional<Clock::time_point> due_;
};

}  // namespace qs
