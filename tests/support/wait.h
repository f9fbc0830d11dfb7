// Waiting for a condition that another thread or process brings about, where nothing signals
// it: the condition is asked again and again until it holds or the limit passes. The limit is
// only reached when something is broken; a test states what it waits for, never how long.
//
// Threads: WaitUntil runs `condition` on the calling thread only; the condition itself must be
// safe to read while others change what it looks at (atomics, or accessors that lock).
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

namespace qs::test {

inline constexpr std::chrono::milliseconds kWaitLimit{20'000};

// Asks `condition` until its value tests true or `limit` has passed, and returns the last value
// (a bool, a pointer, an optional, ...). Asked at once, then after pauses growing from 1 ms to
// 10 ms, so that a quick condition is seen quickly and an expensive one is not asked too often.
template <typename Condition>
auto WaitUntil(Condition&& condition, std::chrono::milliseconds limit = kWaitLimit)
    -> std::decay_t<decltype(condition())> {
  const auto end = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto value = condition();
    if (value || std::chrono::steady_clock::now() >= end) return value;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(10));
  }
}

}  // namespace qs::test
