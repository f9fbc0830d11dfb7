// Deterministic peer messages of mixed sizes for exactly-once stream checks: both ends derive
// message i of a stream from the stream's seed, so the receiver checks order and content
// without being told what was sent. Used natively and by the Windows stream client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/byte_order.h"

namespace qs::test {

// Sizes around the packet layer's fragment limit (16000) and well past it, and small ones.
inline constexpr size_t kStreamMessageSizes[] = {8,    23,   100,   700,   1460, 4000,
                                                 15980, 16001, 33000, 64,   250,  50000};
inline constexpr size_t kStreamSizeKinds = sizeof kStreamMessageSizes / sizeof kStreamMessageSizes[0];

// Message `index` of the stream `seed`: its index and seed in the first 8 bytes, then bytes of a
// generator seeded by both.
inline Bytes StreamMessage(uint32_t seed, uint32_t index) {
  const size_t size = kStreamMessageSizes[(index * 7 + seed) % kStreamSizeKinds];
  Bytes message(size, '\0');
  StoreU32(message.data(), index);
  StoreU32(message.data() + 4, seed);
  uint32_t state = seed * 2654435761u ^ (index + 1) * 40503u;
  for (size_t i = 8; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    message[i] = static_cast<char>(state);
  }
  return message;
}

// Empty when `received` (channel, bytes) is exactly messages 0 to count-1 of stream `seed` on
// channel 0, in order; otherwise what is wrong.
inline std::string CheckStream(const std::vector<std::pair<int, Bytes>>& received, uint32_t seed,
                               uint32_t count) {
  if (received.size() != count) {
    return "received " + std::to_string(received.size()) + " messages, expected " +
           std::to_string(count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (received[i].first != 0) return "message " + std::to_string(i) + " on another channel";
    if (received[i].second != StreamMessage(seed, i)) {
      const Bytes& got = received[i].second;
      return "message " + std::to_string(i) + " differs (" + std::to_string(got.size()) +
             " bytes, index " + (got.size() >= 4 ? std::to_string(LoadU32(got.data())) : "?") + ")";
    }
  }
  return {};
}

}  // namespace qs::test
