/*
 * Holds the peer stream's packets from Add until Purge. Data and control packets have separate
 * count budgets. TakeBatch joins unsent packets into one transport write, which BatchWritten or
 * BatchFailed then settles. RequestResend moves the send point back, and Purge drops control and
 * acknowledged packets from the sent front.
 */
#include "core/session/send_window.h"

#include <utility>
#include <vector>

namespace qs {
namespace {

int32_t KindOf(const Bytes& packet) { return LoadI32(packet.data() + PACKET_KIND_OFFSET); }
int32_t SequenceOf(const Bytes& packet) { return LoadI32(packet.data() + PACKET_SEQUENCE_OFFSET); }
size_t PayloadLengthOf(const Bytes& packet) { return packet.size() - PACKET_HEADER_SIZE; }

}  // namespace

bool SendWindow::HasRoom(size_t length) const {
  // Strict on both counts: with 999,000 bytes queued, a 1,000-byte packet is refused because the
  // sum reaches SEND_WINDOW_BYTES.
  return packets_.size() < SEND_WINDOW_PACKETS && total_bytes_ + length < SEND_WINDOW_BYTES;
}

SendWindow::AddResult SendWindow::Add(Bytes packet) {
  if (packet.size() < PACKET_HEADER_SIZE) return kAddInvalid;
  const bool control = IsControlKind(KindOf(packet));
  // Control packets are limited only by control_count_, yet their bytes and count still enter
  // total_bytes_ and packets_, so they shrink the room for data.
  if (control ? control_count_ >= SEND_WINDOW_PACKETS : !HasRoom(packet.size())) {
    return kWindowFull;
  }
  if (control) ++control_count_;
  total_bytes_ += packet.size();
  packets_.push_back(std::move(packet));
  return kAdded;
}

size_t SendWindow::Purge(int32_t acked_sequence) {
  // Sent control packets never get acknowledged, so they leave whatever the peer acknowledged;
  // otherwise a side that only receives would fill its window with acknowledgements for good.
  std::vector<bool> remove(next_unsent_, false);
  size_t removed = 0;
  // Acknowledged sequence 0 blocks data from the first packet, so only control packets are
  // removed.
  bool data_blocked = acked_sequence == 0;
  for (size_t i = 0; i < next_unsent_; ++i) {
    const Bytes& packet = packets_[i];
    if (IsControlKind(KindOf(packet))) {
      remove[i] = true;
    } else if (!data_blocked && SequenceOf(packet) <= acked_sequence) {
      remove[i] = true;
    } else {
      data_blocked = true;  // data leaves in order only
    }
    if (remove[i]) ++removed;
  }
  if (removed == 0) return 0;

  std::deque<Bytes> kept;
  size_t removed_before_resend = 0;
  for (size_t i = 0; i < packets_.size(); ++i) {
    if (i < next_unsent_ && remove[i]) {
      total_bytes_ -= packets_[i].size();
      if (IsControlKind(KindOf(packets_[i]))) --control_count_;
      // resend_from_ drops by the removed packets that lay before it, so it keeps its place among
      // the kept packets.
      if (i < resend_from_) ++removed_before_resend;
      continue;
    }
    kept.push_back(std::move(packets_[i]));
  }
  packets_ = std::move(kept);
  next_unsent_ -= removed;
  resend_from_ -= removed_before_resend;
  return removed;
}

bool SendWindow::RequestResend(int32_t sequence) {
  for (size_t i = 0; i < packets_.size(); ++i) {
    if (SequenceOf(packets_[i]) >= sequence) {
      resend_from_ = i;
      resend_pending_ = true;
      return true;
    }
  }
  return false;
}

bool SendWindow::TakeBatch(Bytes& batch) {
  if (batch_in_flight_) return false;
  if (resend_pending_) {
    next_unsent_ = resend_from_;
    resend_pending_ = false;
  }
  if (next_unsent_ >= packets_.size()) return false;

  batch.clear();
  size_t count = 0;
  for (size_t i = next_unsent_; i < packets_.size(); ++i) {
    const Bytes& packet = packets_[i];
    // The first packet always goes; each later one ends the batch once 44 + batch bytes + its
    // payload reaches 16000. For example, with 15,000 bytes batched, a payload of 956 waits for
    // the next batch.
    if (count > 0 && PACKET_HEADER_SIZE + batch.size() + PayloadLengthOf(packet) >=
                         static_cast<size_t>(MAX_FRAGMENT_PAYLOAD)) {
      break;
    }
    batch += packet;
    ++count;
  }
  batch_count_ = count;
  batch_in_flight_ = true;
  return true;
}

void SendWindow::BatchWritten() {
  if (!batch_in_flight_) return;
  batch_in_flight_ = false;
  // Only here do the batch's packets count as sent, so a failed write leaves next_unsent_
  // unchanged.
  next_unsent_ += batch_count_;
  batch_count_ = 0;
}

void SendWindow::BatchFailed() {
  batch_in_flight_ = false;
  batch_count_ = 0;
}

}  // namespace qs
