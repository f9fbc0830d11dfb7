// Both clients of a joined session send a stream of mixed-size messages at the same time;
// each must receive the other's stream exactly once and in order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/integration/client/client_harness.h"
#include "tests/support/stream_messages.h"

namespace qs::test {

inline constexpr uint32_t kSeedA = 0xA11CE;
inline constexpr uint32_t kSeedB = 0xB0B;

// Sends messages 0 to count-1 of stream `seed` on channel 0; the number sent before a refusal.
inline uint32_t SendStream(TestClient& from, uint32_t seed, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!from.Session().Packets().SendPeerMessage(0, StreamMessage(seed, i))) return i;
  }
  return count;
}

inline void ExpectStreamsBothWays(TestClient& a, TestClient& b, uint32_t count,
                                  std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  std::atomic<uint32_t> sent_by_b{0};
  std::thread other([&] { sent_by_b = SendStream(b, kSeedB, count); });
  const uint32_t sent_by_a = SendStream(a, kSeedA, count);
  other.join();
  EXPECT_EQ(sent_by_a, count);
  EXPECT_EQ(sent_by_b.load(), count);
  EXPECT_TRUE(WaitUntil(
      [&] { return a.Received().Count() >= count && b.Received().Count() >= count; }, limit))
      << "a received " << a.Received().Count() << ", b received " << b.Received().Count();
  // Nothing more comes after the whole stream: no duplicates arrive late.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(CheckStream(b.Received().Take(), kSeedA, count), "");
  EXPECT_EQ(CheckStream(a.Received().Take(), kSeedB, count), "");
}

}  // namespace qs::test
