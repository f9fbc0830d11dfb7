/*
 * Keeps one recipient's pending stream bytes as shared blocks with a cursor at the first unsent
 * byte. TakeUnsent moves bytes from unsent to in flight, Confirm drops delivered bytes from the
 * front, and Rewind makes every in-flight byte unsent again.
 */
#include "relay/core/stream_queue.h"

#include <algorithm>

namespace qs::relay {

void StreamQueue::Append(std::shared_ptr<const Bytes> block) {
  if (!block || block->empty()) return;
  unsent_ += block->size();
  // With no blocks left the cursor may be stale, so it restarts at the new block.
  if (blocks_.empty()) {
    cursor_block_ = 0;
    cursor_offset_ = 0;
  }
  blocks_.push_back(Block{std::move(block), 0});
}

Bytes StreamChunk::Flatten() const {
  Bytes out;
  out.reserve(size);
  for (const Part& part : parts) out.append(*part.block, part.offset, part.length);
  return out;
}

StreamChunk StreamQueue::TakeUnsent(size_t max) {
  StreamChunk chunk;
  while (chunk.size < max && cursor_block_ < blocks_.size()) {
    const auto& block = blocks_[cursor_block_].bytes;
    const size_t take = std::min(max - chunk.size, block->size() - cursor_offset_);
    chunk.parts.push_back({block, cursor_offset_, take});
    chunk.size += take;
    cursor_offset_ += take;
    if (cursor_offset_ == block->size()) {
      ++cursor_block_;
      cursor_offset_ = 0;
    }
  }
  unsent_ -= chunk.size;
  in_flight_ += chunk.size;
  return chunk;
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
      // Popping the front block shifts every index down by one: with blocks of 10 and 6 bytes and
      // the cursor at block 1, offset 2, Confirm(12) leaves the cursor at block 0, offset 2.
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
  // The cursor restarts at the first unconfirmed byte, which may lie inside the front block.
  cursor_offset_ = blocks_.empty() ? 0 : blocks_.front().begin;
}

void StreamQueue::Clear() {
  blocks_.clear();
  in_flight_ = unsent_ = 0;
  cursor_block_ = cursor_offset_ = 0;
}

}  // namespace qs::relay
