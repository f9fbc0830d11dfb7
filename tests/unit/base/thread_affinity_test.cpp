// The debug-build check that a component is called on its owner thread.
#include "core/base/thread_affinity.h"

#include <gtest/gtest.h>

#include <thread>

namespace qs {
namespace {

TEST(ThreadAffinity, TheFirstThreadOwnsItUntilReleased) {
  ThreadAffinity affinity;
  bool other_thread = true;
  std::thread([&] { other_thread = affinity.OnOwnerThread(); }).join();  // binds that thread
  bool on_main = affinity.OnOwnerThread();
#ifdef NDEBUG
  EXPECT_TRUE(other_thread);
  EXPECT_TRUE(on_main) << "release builds check nothing";
#else
  EXPECT_TRUE(other_thread);
  EXPECT_FALSE(on_main);
  affinity.Release();
  EXPECT_TRUE(affinity.OnOwnerThread());
  std::thread([&] { other_thread = affinity.OnOwnerThread(); }).join();
  EXPECT_FALSE(other_thread);
#endif
}

}  // namespace
}  // namespace qs
