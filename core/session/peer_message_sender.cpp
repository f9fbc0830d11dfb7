/*
 * Sends peer messages on channel 0 of the link, sending nothing during playback; the bare and
 * reserved senders build into the calling thread's scratch buffer, and SendToCustomer refuses
 * while a quick transfer runs.
 */
#include "core/session/peer_message_sender.h"

#include "core/session/peer_message.h"

namespace qs {

Bytes& ScratchMessageBuffer() {
  thread_local Bytes buffer;
  return buffer;
}

bool PeerMessageSender::SendToPeer(std::string_view message) {
  if (run_.gPlaybackMode) return true;
  return link_.SendPeerMessage(PEER_MESSAGE_CHANNEL, message);
}

bool PeerMessageSender::SendToCustomer(std::string_view message) {
  if (run_.gPlaybackMode) return true;
  if (run_.gQuickActive) return false;
  Bytes& scratch = ScratchMessageBuffer();
  // A message not already built in the scratch buffer is copied there first, so it always leaves
  // from that buffer.
  if (message.data() != scratch.data()) {
    scratch.assign(message);
    message = scratch;
  }
  return SendToPeer(message);
}

bool PeerMessageSender::SendBare(int32_t type) {
  Bytes& scratch = ScratchMessageBuffer();
  BuildBareMessage(scratch, type);
  return SendToPeer(scratch);
}

bool PeerMessageSender::SendReserved(int32_t type) {
  Bytes& scratch = ScratchMessageBuffer();
  BuildReservedMessage(scratch, type);
  return SendToPeer(scratch);
}

}  // namespace qs
