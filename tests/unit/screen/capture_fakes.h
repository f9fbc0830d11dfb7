// The peer side of capture tests: every channel-0 message the capture sends.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/session/peer_message.h"
#include "core/session/peer_sender.h"

namespace qs::capture_test {

// Keeps every channel-0 peer message handed to it, whole (Length field first). A knob holds
// screen updates back, as a full send window would: the sending thread waits until released.
class KeepingPeerSender : public PeerSender {
 public:
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    std::unique_lock<std::mutex> hold(lock_);
    PeerMessageView view(bytes);
    if (hold_updates_ && PeerMessageView::FromWire(bytes, view) &&
        view.Type() == MSG_SCREEN_UPDATE) {
      ++held_;
      released_.wait(hold, [&] { return !hold_updates_; });
    }
    if (channel == 0) messages_.emplace_back(bytes);
    return true;
  }
  void HoldUpdates(bool hold) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      hold_updates_ = hold;
    }
    released_.notify_all();
  }
  // Screen updates held back so far (a sender waiting now among them).
  int held() {
    std::lock_guard<std::mutex> lock(lock_);
    return held_;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool hold_updates_ = false;
  int held_ = 0;
  std::vector<std::string> messages_;
};

}  // namespace qs::capture_test
