// ThreadAffinity: a component that belongs to one thread (a window and its role on the main
// thread, the capture loop on the capture thread) checks at its entry points that it is called
// there. The first check binds the owner; Release lets the next thread that checks take over
// (a component handed to a new thread). Debug builds only: with NDEBUG every check passes and
// costs nothing.
// Thread-safety: the binding is atomic; a component's affinity is shared by its methods.
#pragma once

#include <atomic>
#include <cassert>
#include <thread>

namespace qs {

class ThreadAffinity {
 public:
  ThreadAffinity() = default;
  ThreadAffinity(const ThreadAffinity&) = delete;
  ThreadAffinity& operator=(const ThreadAffinity&) = delete;

  // True when the calling thread owns the component (binding it at the first call).
  bool OnOwnerThread() {
#ifdef NDEBUG
    return true;
#else
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id expected{};
    if (owner_.compare_exchange_strong(expected, self)) return true;
    return expected == self;
#endif
  }
  // The next thread that checks becomes the owner.
  void Release() {
#ifndef NDEBUG
    owner_.store(std::thread::id{});
#endif
  }

 private:
#ifndef NDEBUG
  std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace qs

// Asserts, in debug builds, that the calling thread owns `affinity`.
#define QS_ASSERT_OWNER_THREAD(affinity) assert((affinity).OnOwnerThread())
