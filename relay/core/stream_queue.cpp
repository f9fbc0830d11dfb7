#include "relay/core/stream_queue.h"

#include <algorithm>

namespace qs::relay {

void StreamQueue::Append(std::shared_ptr<const Bytes> block) {
  if (!block || block->empty()) return;
  unsent_ += block->size();
  if (blocks_.empty()) {
    cursor_block_ = 0;
    cursor_offset_ = 0;
  }
  blocks_.push_back(Block{std::move(block), 0});
}

Bytes StreamQueue::TakeUnsent(size_t max) {
  Bytes out;
  out.reserve(std::min(max, unsent_));
  while (out.size() < max && cursor_block_ < blocks_.size()) {
    const Bytes& bytes = *blocks_[cursor_block_].bytes;
    const size_t take = std::min(max - out.size(), bytes.size() - cursor_offset_);
    out.append(bytes, cursor_offset_, take);
    cursor_offset_ += take;
    if (cursor_offset_ == bytes.size()) {
      ++cursor_block_;
      cursor_offset_ = 0;
    }
  }
  unsent_ -= out.size();
  in_flight_ += out.size();
  return out;
}

void StreamQueue::Confirm(size_t n) {
  n = std::min(n, in_flight_);
  in_flight_ -= n;
  while (n > 0) {
    Block& front = blocks_.front();
    const size_t take = std::min(n, front.bytes->size() - front.begin);
    front.begin += take;
    n -= take;
    if (front.begin == front.bytes->size()) {
      blocks_.pop_front();
      if (cursor_block_ > 0) {
        --cursor_block_;
      } else {
        cursor_offset_ = 0;
      }
    }
  }
}

void StreamQueue::Rewind() {
  unsent_ += in_flight_;
  in_flight_ = 0;
  cursor_block_ = 0;
  cursor_offset_ = blocks_.empty() ? 0 : blocks_.front().begin;
}

void StreamQueue::Clear() {
  blocks_.clear();
  in_flight_ = unsent_ = 0;
  cursor_block_ = cursor_offset_ = 0;
}

}  // namespace qs::relay
