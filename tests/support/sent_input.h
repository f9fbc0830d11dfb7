// The input events a support side sent, read back from the messages its peer link recorded, as
// short lines ("mouse X,Y flags F wheel W", "key VK flags F") that compare and print well.
#pragma once

#include <string>
#include <vector>

#include "core/input/input_event.h"
#include "core/session/peer_message.h"
#include "tests/support/fakes/fake_dispatch_ports.h"

namespace qs::test {

inline std::string Describe(const InputEvent& event) {
  if (event.kind == INPUT_KIND_KEYBOARD) {
    return "key " + std::to_string(event.virtual_key) + " flags " + std::to_string(event.key_flags);
  }
  return "mouse " + std::to_string(event.x) + "," + std::to_string(event.y) + " flags " +
         std::to_string(event.mouse_flags) + " wheel " + std::to_string(event.wheel);
}

// The MSG_INPUT_EVENTs among the messages sent since the last call; forgets all of them.
inline std::vector<std::string> TakeSentInput(testing::RecordingPeerSender& link) {
  std::vector<std::string> events;
  for (const auto& sent : link.Take()) {
    PeerMessageView message(sent.bytes);
    std::string_view record;
    if (sent.channel != 0 || !PeerMessageView::FromWire(sent.bytes, message) ||
        message.Type() != MSG_INPUT_EVENT || !ReadInputEvent(message, record)) {
      continue;
    }
    if (const std::optional<InputEvent> event = ParseInputEvent(record)) {
      events.push_back(Describe(*event));
    }
  }
  return events;
}

}  // namespace qs::test
