/*
 * Builds the switch message in the shared scratch buffer and flips the flag only when the send
 * succeeds.
 */
#include "core/viewer/hi_color_switch.h"

#include "core/session/peer_message.h"

namespace qs {

bool ToggleHiColor(RunState& run, PeerMessageSender& sender) {
  const bool wanted = !run.gHiColor;
  Bytes& message = ScratchMessageBuffer();
  BuildHiColor(message, wanted);
  if (sender.SendToCustomer(message)) run.gHiColor = wanted;
  return run.gHiColor;
}

}  // namespace qs
