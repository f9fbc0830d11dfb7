/*
 * Unit tests for StreamQueue and JoinLimiter, driven only through their public calls with
 * hand-built times. A StreamQueue holds shared byte blocks: TakeUnsent moves bytes from unsent to
 * in flight, Confirm drops confirmed bytes from the front of those in flight, and Rewind puts the
 * rest back in front of the unsent bytes. A JoinLimiter counts failures per address inside a
 * window and blocks an address for a cool-off once the count reaches the limit.
 */
#include <gtest/gtest.h>

#include "relay/core/join_limiter.h"
#include "relay/core/stream_queue.h"

namespace qs::relay {
namespace {

// The queue takes shared pointers to immutable blocks, so one block can be appended to several
// queues.
std::shared_ptr<const Bytes> Block(const char* text) { return std::make_shared<const Bytes>(text); }

// Traced: 3 + 0 + 5 = 8 unsent, and the empty block adds nothing. After taking 4 and then 2, there
// are 6 in flight. Confirming 2 leaves "cdef" in flight, and Rewind puts those 4 back before the
// unsent "gh", which gives 6.
TEST(StreamQueue, InFlightBytesStayUntilConfirmedAndReturnOnRewind) {
  StreamQueue q;
  q.Append(Block("abc"));
  q.Append(Block(""));
  q.Append(Block("defgh"));
  EXPECT_EQ(q.unsent(), 8u);
  EXPECT_EQ(q.TakeUnsent(4).Flatten(), "abcd");
  EXPECT_EQ(q.TakeUnsent(2).Flatten(), "ef");
  EXPECT_EQ(q.in_flight(), 6u);
  q.Confirm(2);  // "ab" arrived; "cdef" did not
  q.Rewind();
  EXPECT_EQ(q.unsent(), 6u);
  EXPECT_EQ(q.TakeUnsent(100).Flatten(), "cdefgh");
  q.Append(Block("ij"));
  q.Confirm(6);
  EXPECT_EQ(q.in_flight(), 0u);
  EXPECT_EQ(q.TakeUnsent(100).Flatten(), "ij");
  q.Confirm(100);  // more than in flight: clamped
  EXPECT_EQ(q.unsent() + q.in_flight(), 0u);
  q.Rewind();
  EXPECT_EQ(q.TakeUnsent(100).Flatten(), "");
}

// Each queue keeps its own position in the shared block, so a taking and confirming "sha" leaves
// b's view of the block whole.
TEST(StreamQueue, SharedBlocksAreConsumedIndependently) {
  StreamQueue a, b;
  auto block = Block("shared");
  a.Append(block);
  b.Append(block);
  EXPECT_EQ(a.TakeUnsent(3).Flatten(), "sha");
  a.Confirm(3);
  EXPECT_EQ(b.TakeUnsent(100).Flatten(), "shared");
  EXPECT_EQ(a.TakeUnsent(100).Flatten(), "red");
}

using std::chrono::seconds;

// Limit 3, window 60 s, cool-off 900 s. The third failure of "a", at t0+2, returns true and starts
// the block. The block still holds at t0+901 and has ended at t0+902, 900 s after it began.
TEST(JoinLimiter, BlocksAtTheLimitInsideTheWindowForTheCoolOff) {
  JoinLimiter limiter(3, seconds(60), seconds(900));
  const TimePoint t0{seconds(1000)};
  EXPECT_FALSE(limiter.RecordFailure("a", t0));
  EXPECT_FALSE(limiter.RecordFailure("a", t0 + seconds(1)));
  EXPECT_FALSE(limiter.RecordFailure("b", t0 + seconds(1)));  // other addresses count apart
  EXPECT_FALSE(limiter.Blocked("a", t0 + seconds(2)));
  EXPECT_TRUE(limiter.RecordFailure("a", t0 + seconds(2)));
  EXPECT_TRUE(limiter.Blocked("a", t0 + seconds(2)));
  EXPECT_FALSE(limiter.Blocked("b", t0 + seconds(2)));
  EXPECT_TRUE(limiter.Blocked("a", t0 + seconds(901)));
  EXPECT_FALSE(limiter.Blocked("a", t0 + seconds(902)));
  // A fresh count after the cool-off.
  EXPECT_FALSE(limiter.RecordFailure("a", t0 + seconds(903)));
}

// With failures 31 s apart, at most two lie inside any 60 s window, so the limit of 3 is never
// reached. Pruning 61 s after the loop's final time, which is 92 s after the last failure, leaves
// nothing tracked.
TEST(JoinLimiter, FailuresOlderThanTheWindowDoNotCount) {
  JoinLimiter limiter(3, seconds(60), seconds(900));
  TimePoint t{seconds(1000)};
  for (int i = 0; i < 20; ++i, t += seconds(31)) EXPECT_FALSE(limiter.RecordFailure("a", t));
  limiter.Prune(t + seconds(61));
  EXPECT_EQ(limiter.tracked(), 0u);
}

// The limit is 2 and the table bound is 2. "blocked" reaches the limit at t0+5. When "new"
// arrives, "quiet" is the entry dropped, so the count stays at 2 and the block survives.
TEST(JoinLimiter, AFullTableForgetsTheQuietestAddressNotABlockedOne) {
  JoinLimiter limiter(2, seconds(60), seconds(900), 2);
  const TimePoint t0{seconds(1000)};
  limiter.RecordFailure("blocked", t0);
  limiter.RecordFailure("blocked", t0 + seconds(5));
  limiter.RecordFailure("quiet", t0 + seconds(1));
  limiter.RecordFailure("new", t0 + seconds(6));
  EXPECT_EQ(limiter.tracked(), 2u);
  EXPECT_TRUE(limiter.Blocked("blocked", t0 + seconds(7)));
}

}  // namespace
}  // namespace qs::relay
