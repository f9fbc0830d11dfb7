// The bytes waiting for one participant's read stream, oldest first.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "core/base/byte_order.h"

namespace qs::relay {

// Stream bytes handed out without copying: ranges of blocks the queue shares.
struct StreamChunk {
  struct Part {
    std::shared_ptr<const Bytes> block;
    size_t offset = 0;
    size_t length = 0;
  };
  std::vector<Part> parts;
  size_t size = 0;

  Bytes Flatten() const;
};

// Bytes handed to a read stream stay queued ("in flight") until the transport confirms that the
// client received them; when the stream breaks they are sent again on the next one, so a broken
// read connection loses nothing the client did not get. Blocks are shared between the queues of
// several recipients. Not locked: owned by the Relay, used under its lock.
class StreamQueue {
 public:
  void Append(std::shared_ptr<const Bytes> block);
  // Hands out up to `max` bytes following those already in flight.
  StreamChunk TakeUnsent(size_t max);
  // The first `n` in-flight bytes arrived; they leave the queue.
  void Confirm(size_t n);
  // The stream broke: every in-flight byte is unsent again.
  void Rewind();
  void Clear();

  size_t unsent() const { return unsent_; }
  size_t in_flight() const { return in_flight_; }

 private:
  struct Block {
    std::shared_ptr<const Bytes> bytes;
    size_t begin = 0;  // bytes before this offset are confirmed
  };
  std::deque<Block> blocks_;
  size_t in_flight_ = 0;
  size_t unsent_ = 0;
  size_t cursor_block_ = 0;   // first block with unsent bytes
  size_t cursor_offset_ = 0;  // offset of the first unsent byte in that block
};

}  // namespace qs::relay
