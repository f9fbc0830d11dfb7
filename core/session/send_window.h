// The bounded queue of sent and unsent packets of the peer stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "core/base/byte_order.h"
#include "core/session/packet_header.h"

namespace qs {

constexpr size_t SEND_WINDOW_PACKETS = 100;
constexpr size_t SEND_WINDOW_BYTES = 1000000;

// Packets queued for the transport, in sending order, kept until purged. Tracks the first
// unsent packet, a requested restart point and the one batch the transport is writing.
// Not thread-safe: the packet layer holds its window lock around every call.
class SendWindow {
 public:
  enum AddResult { kAddInvalid = 0, kAdded = 1, kWindowFull = 2 };

  // Appends a whole packet (header and payload). Data packets fit while fewer than
  // SEND_WINDOW_PACKETS packets and under SEND_WINDOW_BYTES bytes are queued in all. Control
  // packets have a budget of their own (SEND_WINDOW_PACKETS of them), so that two sides whose
  // windows are full of data can still acknowledge each other.
  AddResult Add(Bytes packet);
  // Whether a data packet of `length` bytes would fit now.
  bool HasRoom(size_t length) const;

  // Removes sent packets from the front: control packets always, data packets up to the
  // first whose Sequence exceeds `acked_sequence` (0: no data). Returns the number removed.
  size_t Purge(int32_t acked_sequence);

  // Marks the resend of every packet from the first whose Sequence is at least `sequence`.
  // False when there is none.
  bool RequestResend(int32_t sequence);

  // Starts a batch at the first unsent packet: whole packets while 44 + batch length +
  // next payload stays below 16000 (the first always goes). False, with `batch` untouched,
  // when a batch is in flight or nothing is unsent.
  bool TakeBatch(Bytes& batch);
  // The transport wrote the batch: its packets count as sent.
  void BatchWritten();
  // The transport failed: the same packets go again with the next batch.
  void BatchFailed();

  size_t PacketCount() const { return packets_.size(); }
  size_t ControlCount() const { return control_count_; }
  size_t TotalBytes() const { return total_bytes_; }
  size_t NextUnsent() const { return next_unsent_; }
  bool BatchInFlight() const { return batch_in_flight_; }
  const Bytes& PacketAt(size_t index) const { return packets_[index]; }

 private:
  std::deque<Bytes> packets_;
  size_t total_bytes_ = 0;
  size_t control_count_ = 0;
  size_t next_unsent_ = 0;
  size_t resend_from_ = 0;
  bool resend_pending_ = false;
  size_t batch_count_ = 0;
  bool batch_in_flight_ = false;
};

}  // namespace qs
