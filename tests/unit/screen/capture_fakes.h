// The peer side of capture tests: every channel-0 message the capture sends.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/session/peer_message.h"
#include "core/session/peer_sender.h"

namespace qs::capture_test {

// Keeps every channel-0 peer message handed to it, whole (Length field first).
class KeepingPeerSender : public PeerSender {
 public:
  bool SendPeerMessage(int channel, std::string_view bytes) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (channel == 0) messages_.emplace_back(bytes);
    return true;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(messages_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> messages_;
};

}  // namespace qs::capture_test
