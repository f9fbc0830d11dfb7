// Sends peer messages on channel 0 of the packet layer, honouring playback and quick transfer.
// Thread-safety: any thread may send; each thread builds its messages in its own scratch buffer.
// Lifetime: the sender refers to the link and the run state, which must outlive it.
#pragma once

#include <string_view>

#include "core/base/byte_order.h"
#include "core/base/run_state.h"
#include "core/session/peer_sender.h"

namespace qs {

constexpr int PEER_MESSAGE_CHANNEL = 0;

// The calling thread's buffer for building outgoing messages, created on first use and kept
// (with its capacity) until the thread ends, so hot paths allocate nothing per message. Its
// content is whatever the last builder left; builders overwrite every byte they send.
Bytes& ScratchMessageBuffer();

class PeerMessageSender {
 public:
  PeerMessageSender(PeerSender& link, RunState& run) : link_(link), run_(run) {}

  // Hands the whole message (Length + 4 bytes) to the packet layer on channel 0. During
  // playback nothing is sent and the result is success.
  bool SendToPeer(std::string_view message);
  // The support side's sender for view, input, colour-mode and request messages: nothing is
  // sent during playback (success) or while a quick transfer runs (failure); otherwise the
  // message goes out from the calling thread's scratch buffer.
  bool SendToCustomer(std::string_view message);

  // Builds a message without body fields (Length 4) in the scratch buffer and sends it.
  bool SendBare(int32_t type);
  // The same with 4 reserved zero bytes (Length 8).
  bool SendReserved(int32_t type);

 private:
  PeerSender& link_;
  RunState& run_;
};

}  // namespace qs
